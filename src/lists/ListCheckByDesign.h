#pragma once

#include "lists/DesignChoice.h"
#include "lists/ListCheck.h"

#include <functional>
#include <vector>

/// Further findings on a row made with design `design` (an index of the
/// choice's paths), as RowCheck has them for one design.
using DesignRowCheck = std::function<std::vector<KvellisError>(int design, int row, const std::vector<DesignLayer>& layers)>;

/// The check of a list whose rows wear different designs: each row is made
/// and checked with its own design, a finding about the whole list is kept
/// once, and a row whose value no template is given for is reported (it
/// wears the first design). `designs` are the layers of choice.paths(), in order.
ListCheckReport checkListByDesign(const std::vector<std::vector<DesignLayer>>& designs, const DesignChoice& choice,
                                  const DataTable& table, const QString& keyColumn = {}, const DesignRowCheck& rowCheck = {});
