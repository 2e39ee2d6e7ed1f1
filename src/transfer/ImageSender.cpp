#include "transfer/ImageSender.h"

#include "transfer/BadgeImageBuilder.h"

ImageSender::ImageSender(BaseLink& link, QObject* parent) : QObject(parent), m_link(link) {}

ImageSender::Outcome ImageSender::btnSendClick(const std::function<ByteArray()>& BuildImageBuffer, int FTypeVal)
{
    if (m_link.QueryPedVersion().isEmpty()) {
        emit message(LinkMessageKind::Error, QStringLiteral("connWNBErrMsg"));
        return Outcome::NoBase;
    }
    if (m_link.FSending())
        return Outcome::AlreadySending;
    const ByteArray buffer = BuildImageBuffer();
    return m_link.startImageTransfer(buffer, FTypeVal) ? Outcome::Started : Outcome::Refused;
}

ImageSender::Outcome ImageSender::btnSendClick(const BadgeImageBuilder& builder)
{
    return btnSendClick([&builder] { return builder.BuildImageBuffer(); }, builder.FTypeVal);
}
