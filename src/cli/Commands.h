#pragma once

#include <QStringList>

#include <functional>

/// One function per kvellis-cli command. Each gets the arguments after the
/// command name and returns the process exit status. Each subsystem keeps its
/// commands in its own source file.
int cmdPorts(const QStringList& args);    // LinkCommands.cpp
int cmdVersion(const QStringList& args);  // LinkCommands.cpp
int cmdStrings(const QStringList& args);  // I18nCommands.cpp
int cmdCatalog(const QStringList& args);  // CatalogCommand.cpp
int cmdPaths(const QStringList& args);    // PathsCommand.cpp
int cmdEncode(const QStringList& args);   // RenderCommands.cpp
int cmdRender(const QStringList& args);   // RenderCommands.cpp
int cmdSend(const QStringList& args);     // SendCommands.cpp
int cmdCheck(const QStringList& args);    // CheckCommand.cpp
int cmdUpdate(const QStringList& args);   // OtaCommands.cpp
int cmdOta(const QStringList& args);      // OtaCommands.cpp

/// Prints "kvellis-cli: <text>" on standard error; returns 1 for `return fail(...)`.
int fail(const QString& text);

/// Runs the program's one event loop: start is called once the loop runs, and
/// the loop ends with the status handed to endCommand. The link commands run
/// their operations this way.
int runCommandLoop(const std::function<void()>& start);
/// Ends runCommandLoop with that exit status.
void endCommand(int status);
