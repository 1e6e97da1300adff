// Starts the loopback stand-ins of the cloud services (identity, document
// store, and the backend with sync, shares, the social API and publishing)
// and keeps them up until it is stopped, so that a person can try the online
// features in the window.
//
//   varnhold-fakes [--env <file>] [--state <folder>]
//                  [--identity-port <n>] [--documents-port <n>] [--backend-port <n>]
//
// It prints the `.env` lines that point the app at the servers; with --env it
// also writes them into that file (the app's is ".env" in its data folder),
// replacing earlier values of the same settings and keeping the others.
// With --state it keeps what the servers hold in that folder and takes it
// back when started again; without it every start is empty. The ports make a
// restarted backend answer where the app expects it (any free port without).
// Each request is logged on stderr: service, method, path and status.
// Two players can sign in: ada@example.org and brom@example.org, both with
// the password "loopback-pass"; a third, Cato, has posted a list to the feed;
// the share code "demo42" imports a small Space Marines list.

#include "fakes/fake_cloud_stack.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QTime>

#include <cstdio>

using namespace varnhold::test;

namespace {

bool writeEnv(const QString& path, const QStringList& lines)
{
    QStringList kept;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QStringList names;
        for (const QString& line : lines) {
            names << line.section(u'=', 0, 0);
        }
        const QStringList existing = QString::fromUtf8(old.readAll()).split(u'\n');
        for (const QString& line : existing) {
            const QString name = line.trimmed().section(u'=', 0, 0).remove(QStringLiteral("export ")).trimmed();
            if (!line.trimmed().isEmpty() && !names.contains(name)) {
                kept << line;
            }
        }
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    out.write((kept + lines).join(u'\n').toUtf8() + '\n');
    return out.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption envOption(QStringLiteral("env"), QStringLiteral("Write the .env lines into <file>."),
                                       QStringLiteral("file"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("Keep the state in <folder> across restarts."),
                                         QStringLiteral("folder"));
    const QCommandLineOption portOptions[] = {
        {QStringLiteral("identity-port"), QStringLiteral("Port of the identity service."), QStringLiteral("n")},
        {QStringLiteral("documents-port"), QStringLiteral("Port of the document store."), QStringLiteral("n")},
        {QStringLiteral("backend-port"), QStringLiteral("Port of the backend."), QStringLiteral("n")},
    };
    parser.addOption(envOption);
    parser.addOption(stateOption);
    for (const auto& option : portOptions) {
        parser.addOption(option);
    }
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "varnhold-fakes: %s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
        return 0;
    }
    quint16 ports[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (!parser.isSet(portOptions[i])) {
            continue;
        }
        bool ok = false;
        const uint port = parser.value(portOptions[i]).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            std::fprintf(stderr, "varnhold-fakes: --%s needs a port from 1 to 65535\n",
                         qPrintable(portOptions[i].names().constFirst()));
            return 2;
        }
        ports[i] = static_cast<quint16>(port);
    }

    FakeCloudStack stack;
    stack.seedDemo();
    stack.logRequestsTo([](const QString& line) {
        const QString stamped = QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line + u'\n';
        std::fputs(stamped.toLocal8Bit().constData(), stderr);
    });
    if (!stack.listenOn(ports[0], ports[1], ports[2])) {
        std::fprintf(stderr, "varnhold-fakes: could not listen on a loopback port (is one taken?)\n");
        return 1;
    }
    if (parser.isSet(stateOption)) {
        QString error;
        if (!stack.keepStateIn(parser.value(stateOption), &error)) {
            std::fprintf(stderr, "varnhold-fakes: %s\n", qPrintable(error));
            return 1;
        }
    }

    const QStringList lines = stack.envLines();
    if (parser.isSet(envOption) && !writeEnv(parser.value(envOption), lines)) {
        std::fprintf(stderr, "varnhold-fakes: could not write %s\n", qPrintable(parser.value(envOption)));
        return 1;
    }
    QTextStream out(stdout);
    for (const QString& line : lines) {
        out << line << '\n';
    }
    out << "# players: ada@example.org, brom@example.org (password " << FakeCloudStack::demoPassword()
        << "); share code demo42\n";
    if (parser.isSet(stateOption)) {
        out << "# state kept in " << stack.stateFile() << '\n';
    }
    out.flush();
    return app.exec();
}
