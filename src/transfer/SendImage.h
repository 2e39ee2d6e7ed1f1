#pragma once

#include "link/BaseLink.h"
#include "link/ByteArray.h"
#include "link/VersionQuery.h"
#include "log/KvellisError.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class BadgeImageBuilder;

/// The end of one Send.
struct SendImageResult {
    enum class End {
        Sent,           ///< the base took the whole image ("sendingMsg1")
        NoBase,         ///< no version answer: key "connWNBErrMsg"; nothing built or sent
        AlreadySending, ///< an image transfer already runs: nothing was done
        Refused,        ///< a firmware transfer runs: key "waitNFCOffMsg"; nothing was sent
        Failed,         ///< the transfer started and ended without success; key says why
        Error,          ///< the port could not be opened or the design not built: error
        Cancelled,      ///< cancel() ended it
    };
    End end = End::Error;
    QString key;                       ///< string-table key of the end's message, when there is one
    std::optional<KvellisError> error; ///< for End::Error
    MessageKind kind = MessageKind::Error; ///< the box the message is shown in
    bool succeeded() const { return end == End::Sent; }
};
Q_DECLARE_METATYPE(SendImageResult)

/// One Send, for the window, the list window and the command line alike: asks
/// the base for its firmware version, then builds the badge buffer and starts
/// the image transfer on the link, then follows the transfer to its end.
/// start() returns at once; progress() follows each chunk and finished() comes
/// exactly once, with the message key the caller shows. The link may live on
/// another thread: it is reached only through queued calls and its signals.
class SendImage : public QObject {
    Q_OBJECT
public:
    using BuildFunction = std::function<ByteArray()>;

    /// The link must outlive the operation.
    explicit SendImage(BaseLink& link, QObject* parent = nullptr);
    ~SendImage() override;

    /// Starts a Send of the buffer build makes for the badge type code typeVal;
    /// build runs on this object's thread once the base has answered. A type code
    /// without a buffer layout (outside 0 to 6) throws KvellisError
    /// ("strNoBufferLayout") and nothing starts. Ignored while a Send runs.
    void start(BuildFunction build, int typeVal);
    /// The same, with a question between the base's answer and the build:
    /// `askFirst` runs once the base has answered (a base that does not
    /// answer ends the Send before anything is asked), and the Send waits for
    /// proceed(true) to build and send, or proceed(false) to end (Cancelled).
    void start(BuildFunction build, int typeVal, std::function<void()> askFirst);
    /// The answer to the question of start(build, typeVal, askFirst); ignored
    /// at any other time.
    void proceed(bool go);
    /// The same for a design held by a builder, which must live until finished().
    void start(const BadgeImageBuilder& builder);
    /// Ends the Send under way: before the transfer nothing is sent; during it no
    /// further chunk goes out. finished() follows with End::Cancelled.
    void cancel();

    bool isRunning() const { return m_stage != Stage::Idle; }
    /// The version query's wait (VersionQuery::kDefaultWaitMs by default).
    void setVersionWaitMs(int milliseconds) { m_query.setWaitMs(milliseconds); }

signals:
    /// The base answered (its firmware version) and the buffer of bytes is asked for.
    void transferStarting(const QString& baseVersion, int bytes);
    /// A chunk was written (number from 1 of total); (0, 0) when the transfer started.
    void progress(int number, int total);
    void finished(const SendImageResult& result);

private:
    enum class Stage { Idle, AskingVersion, AskingCaller, Starting, Transferring };

    void onVersion(const VersionResult& result);
    void buildAndTransfer();
    /// The link refused: a transfer of that kind is under way.
    void finishBusy(Transfer underWay);
    void finish(SendImageResult result);

    BaseLink& m_link;
    VersionQuery m_query;
    BuildFunction m_build;
    std::function<void()> m_askFirst;
    QString m_baseVersion;
    int m_typeVal = 0;
    Stage m_stage = Stage::Idle;
};
