// Starts the loopback stand-ins of the cloud services (identity, document
// store, and the backend with sync, shares, the social API and publishing)
// and keeps them up until it is stopped, so that a person can try the online
// features in the window.
//
//   varnhold-fakes [--env <file>]
//
// It prints the `.env` lines that point the app at the servers; with --env it
// also writes them into that file (the app's is ".env" in its data folder),
// replacing earlier values of the same settings and keeping the others.
// Two players can sign in: ada@example.org and brom@example.org, both with
// the password "loopback-pass"; a third, Cato, has posted a list to the feed;
// the share code "demo42" imports a small Space Marines list.

#include "fakes/fake_cloud_stack.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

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
    const QStringList args = app.arguments();
    const qsizetype envAt = args.indexOf(QStringLiteral("--env"));
    if ((envAt >= 0 && envAt + 1 >= args.size()) || args.contains(QStringLiteral("--help"))) {
        std::fprintf(stderr, "usage: varnhold-fakes [--env <file>]\n");
        return 2;
    }

    FakeCloudStack stack;
    const QString password = QStringLiteral("loopback-pass");
    stack.addAccount(QStringLiteral("ada@example.org"), password, QStringLiteral("ada-0001"), QStringLiteral("Ada"));
    stack.addAccount(QStringLiteral("brom@example.org"), password, QStringLiteral("brom-0002"), QStringLiteral("Brom"));
    stack.social.addPlayer({QStringLiteral("cato-0003"), QStringLiteral("cato"), QStringLiteral("Cato"),
                            QStringLiteral("Paints slowly, plays fast."), {}});
    FakeSocialBackend::Post post;
    post.userId = QStringLiteral("cato-0003");
    post.localId = QStringLiteral("cato-list-1");
    post.listName = QStringLiteral("Gladius Strike Force");
    post.catalogue = QStringLiteral("Imperium - Space Marines");
    post.gameSystem = QStringLiteral("Warhammer 40,000 10th Edition");
    post.points = 1995;
    post.detachment = QStringLiteral("Gladius Task Force");
    post.caption = QStringLiteral("First tournament list");
    stack.social.addPost(post);

    QFile shared(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    if (shared.open(QIODevice::ReadOnly)) {
        stack.backend.setShare(QStringLiteral("demo42"), FakeJson{{"gameSystemName", "wh40k-10e"},
                                                                  {"rosterData", shared.readAll().toStdString()}});
    }

    const QStringList lines = stack.envLines();
    if (!stack.identity.http().isListening() || !stack.documents.http().isListening() ||
        !stack.backend.http().isListening()) {
        std::fprintf(stderr, "varnhold-fakes: could not listen on a loopback port\n");
        return 1;
    }
    if (envAt >= 0 && !writeEnv(args.at(envAt + 1), lines)) {
        std::fprintf(stderr, "varnhold-fakes: could not write %s\n", qPrintable(args.at(envAt + 1)));
        return 1;
    }
    QTextStream out(stdout);
    for (const QString& line : lines) {
        out << line << '\n';
    }
    out << "# players: ada@example.org, brom@example.org (password " << password << "); share code demo42\n";
    out.flush();
    return app.exec();
}
