#pragma once

#include <QWidget>

class LoadingSpinner;
class QFrame;
class QLabel;
class StringTable;

/// The busy window shown while firmware goes to the base: frameless, centred,
/// a white panel with the animated picture `imgLoading`, the message `lblInfo`
/// and the transfer's progress. Hidden until an operation shows it.
class TfrmProcessing : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProcessing(const StringTable& strings, QWidget* parent = nullptr);

    /// Sets the message, forgets the last progress, centres the window and shows it.
    void showMessage(const QString& text);
    /// A new message for the shown window.
    void setInfo(const QString& text);
    /// Chunk `number` of `total` was sent.
    void setProgress(int number, int total);

    QLabel* lblInfo = nullptr;
    QLabel* lblProgress = nullptr;
    LoadingSpinner* imgLoading = nullptr;
    QFrame* pnlBack = nullptr;

private:
    void centre();

    const StringTable& m_strings;
};
