#include "transfer/ImageSender.h"

#include "transfer/BadgeImageBuilder.h"

#include "i18n/UserMessage.h"
#include "transfer/BadgeEncoding.h"

ImageSender::ImageSender(BaseLink& link, QObject* parent) : QObject(parent), m_link(link) {}

ImageSender::Outcome ImageSender::btnSendClick(const std::function<ByteArray()>& BuildImageBuffer, int FTypeVal)
{
    if (m_link.QueryPedVersion().isEmpty()) {
        emit message(LinkMessageKind::Error, QStringLiteral("connWNBErrMsg"));
        return Outcome::NoBase;
    }
    return startSend(BuildImageBuffer, FTypeVal);
}

ImageSender::Outcome ImageSender::startSend(const std::function<ByteArray()>& BuildImageBuffer, int FTypeVal)
{
    if (m_link.FSending())
        return Outcome::AlreadySending;
    // Without a layout the buffer would be empty, and the base would take an
    // empty picture (or, from 10 on, the start would name another code) as a success.
    if (layoutColourCount(FTypeVal) == 0)
        throw keyedError(u"strNoBufferLayout", {QString::number(FTypeVal)});
    const ByteArray buffer = BuildImageBuffer();
    return m_link.startImageTransfer(buffer, FTypeVal) ? Outcome::Started : Outcome::Refused;
}

ImageSender::Outcome ImageSender::startSend(const BadgeImageBuilder& builder)
{
    return startSend([&builder] { return builder.BuildImageBuffer(); }, builder.FTypeVal);
}

ImageSender::Outcome ImageSender::btnSendClick(const BadgeImageBuilder& builder)
{
    return btnSendClick([&builder] { return builder.BuildImageBuffer(); }, builder.FTypeVal);
}
