#pragma once

#include "transfer/BarcodeCheck.h"

#include <QMessageBox>

#include <functional>
#include <vector>

class StringTable;

/// Before a design goes out: when barcodes would not read on the badge, asks
/// "Send anyway" or "Cancel" in a window-modal box (no nested event loop) that
/// lists the warnings; `send` runs at once when there are none, or after
/// "Send anyway"; `cancelled` (when given) after any other answer. Returns the
/// box when one is shown (it deletes itself when closed), nullptr otherwise.
QMessageBox* confirmBarcodesBeforeSend(QWidget* parent, const QString& title, const std::vector<BarcodeWarning>& warnings,
                                       const StringTable& strings, std::function<void()> send,
                                       std::function<void()> cancelled = {});
