#pragma once

#include <QWidget>

class QTimer;

/// The busy window's animated picture: a ring of dots whose bright dot goes
/// round, for as long as the widget is shown.
class LoadingSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDots = 12;
    static constexpr int kStepMs = 80;

    explicit LoadingSpinner(QWidget* parent = nullptr);

    /// The dot drawn brightest now (0 .. kDots - 1).
    int frame() const { return m_frame; }
    bool isAnimating() const;
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    int m_frame = 0;
};
