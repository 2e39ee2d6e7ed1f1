#pragma once

// Commands that need heavy libraries (Qt Gui for drawing, Qt Network for
// updates) live in modules beside kvellis-cli, loaded only when one of their
// commands runs: every other command starts with Qt Core alone.

#include <QStringList>

#include <cstddef>

class QCoreApplication;

struct CliModuleCommand {
    const char* name;
    int (*run)(const QStringList& args);
};

struct CliModule {
    const CliModuleCommand* commands;
    std::size_t count;
    /// The application object `command` needs (argv[0] is the program), or
    /// nullptr where a QCoreApplication will do.
    QCoreApplication* (*createApplication)(int& argc, char** argv, const char* command);
};

/// The one symbol a module exports.
#define KVELLIS_CLI_MODULE_ENTRY "kvellisCliModule"
extern "C" const CliModule* kvellisCliModule();
