#pragma once

#include <QMainWindow>

/// The main window: owns the design, the link to the base and all transfer
/// state, and turns user actions into calls on the core.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
};
