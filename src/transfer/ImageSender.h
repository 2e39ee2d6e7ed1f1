#pragma once

#include "link/BaseLink.h"
#include "link/ByteArray.h"

#include <QObject>
#include <QString>

#include <functional>

class BadgeImageBuilder;

/// The Send button's flow without the window: asks the base for its firmware
/// version, does nothing while an image is being sent, builds the badge buffer
/// and starts the transfer on the link, which then sends the chunks as the
/// base acknowledges them. Runs on the user-interface thread.
class ImageSender : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Started,        ///< the start command was written; the link reports the rest
        NoBase,         ///< no version answer: "connWNBErrMsg" was emitted
        AlreadySending, ///< an image transfer runs: nothing was done but the query
        Refused,        ///< the link refused (a firmware transfer runs): it emitted "waitNFCOffMsg"
    };

    /// The link must outlive the sender.
    explicit ImageSender(BaseLink& link, QObject* parent = nullptr);

    /// `BuildImageBuffer` is called only when the base answered and no image
    /// transfer runs. Throws KvellisError when the port cannot be opened or the
    /// design cannot be built; no transfer starts then.
    Outcome btnSendClick(const std::function<ByteArray()>& BuildImageBuffer, int FTypeVal);
    /// The same for a design held by a builder (its FTypeVal is sent).
    Outcome btnSendClick(const BadgeImageBuilder& builder);
    /// The steps after the base answered the version query (the window asks
    /// without waiting and calls this with the answer): nothing while an image
    /// is being sent; a type code without a buffer layout (outside 0 to 6) is
    /// refused with KvellisError before anything is built or sent.
    Outcome startSend(const std::function<ByteArray()>& BuildImageBuffer, int FTypeVal);
    Outcome startSend(const BadgeImageBuilder& builder);

signals:
    /// A message box for the user; key is the string-table key of its text.
    void message(LinkMessageKind kind, const QString& key);

private:
    BaseLink& m_link;
};
