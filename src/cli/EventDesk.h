#pragma once

#include "events/EventDesign.h"
#include "transfer/SendImage.h"

#include <QString>

/// What the person reads when a Send failed.
QString sendFailureText(const SendImageResult& result, const QString& port);
