#pragma once

// QCoro 0.8 moves from an lvalue named in `co_return`; every member is returned
// as an explicit copy here.
//
// In-process stand-ins for the controller's collaborators that are not network
// code: the device-settings map, the game-data library and the user notifier.
// The identity fake answers from a table, can hang past any limit or throw.

#include "engine/iconnectivity.h"
#include "engine/idevicesettingsstore.h"
#include "engine/igamedatalibrary.h"
#include "engine/iidentityservice.h"
#include "engine/iusernotifier.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"

#include <QCoroTimer>
#include <QMap>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace varnhold::test {

class FakeSettingsStore final : public IDeviceSettingsStore {
public:
    std::map<QString, Json> values;
    bool failReads = false;
    bool failWrites = false;
    bool hangReads = false;
    // How long a hanging read lasts, and how many are still hanging: a test that
    // waits them out leaves no suspended reads behind for the leak checker.
    std::chrono::milliseconds hangFor{20000};
    std::shared_ptr<int> hanging = std::make_shared<int>(0);
    int readDelayMs = 0;
    int readsAnswered = 0;
    int writes = 0;

    QCoro::Task<std::optional<Json>> readDeviceSetting(const QString& key) override
    {
        if (failReads) {
            throw std::runtime_error("store unavailable");
        }
        if (hangReads) {
            // Touches nothing of the fake afterwards but the shared count: the test may be long gone.
            auto open = hanging;
            ++*open;
            co_await QCoro::sleepFor(hangFor);
            --*open;
            co_return std::nullopt;
        }
        if (readDelayMs > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(readDelayMs));
        }
        ++readsAnswered;
        auto it = values.find(key);
        if (it == values.end()) {
            co_return std::nullopt;
        }
        co_return std::optional<Json>(it->second);
    }

    QCoro::Task<> writeDeviceSetting(const QString& key, const Json& value) override
    {
        if (failWrites) {
            throw std::runtime_error("store unavailable");
        }
        ++writes;
        values[key] = value;
        co_return;
    }
};

class FakeIdentity final : public IIdentityService {
public:
    enum class Mode { Answer, Hang, Throw };
    std::map<QString, bool> visible;
    std::map<QString, Mode> modes;
    std::optional<QVariantMap> user;
    std::optional<QString> token = QStringLiteral("token");
    int refreshes = 0;
    int offlineResets = 0;
    // As the settings store's: how long a hanging answer lasts, and how many still hang.
    std::chrono::milliseconds hangFor{20000};
    std::shared_ptr<int> hanging = std::make_shared<int>(0);

    QCoro::Task<std::optional<QVariantMap>> getCurrentUser() override { co_return std::optional<QVariantMap>(user); }

    QCoro::Task<std::optional<QString>> refreshIdToken() override
    {
        ++refreshes;
        co_return std::optional<QString>(token);
    }

    void resetOfflineFlag() override { ++offlineResets; }

    QCoro::Task<bool> isConfigVisible(const QString& documentId) override
    {
        const Mode mode = modes.count(documentId) ? modes[documentId] : Mode::Answer;
        const bool answer = visible.count(documentId) ? visible[documentId] : false;
        if (mode == Mode::Throw) {
            throw std::runtime_error("HTTP 500");
        }
        if (mode == Mode::Hang) {
            auto open = hanging;
            ++*open;
            co_await QCoro::sleepFor(hangFor);
            --*open;
        }
        co_return answer;
    }
};

class FakeConnectivity final : public IConnectivity {
public:
    bool online = true;
    bool isOnline() const override { return online; }
};

class FakeNotifier final : public IUserNotifier {
public:
    struct Shown {
        QString title;
        QString message;
        int durationMs;
        Placement placement;
    };
    QList<Shown> snackbars;
    QList<QStringList> dialogs;

    void showSnackbar(const QString& title, const QString& message, int durationMs, Placement placement) override
    {
        snackbars.append({title, message, durationMs, placement});
    }
    void showListDialog(const QString&, const QStringList& lines, const QString&) override { dialogs.append(lines); }
};

// A library whose catalogues are handed in; a missing one fails to load.
class FakeGameData final : public IGameSystemLibrary, public ICatalogueLoader, public IRepositoryUpdater {
public:
    QStringList downloaded;
    std::shared_ptr<GameSystem> gameSystem;
    QMap<QString, std::shared_ptr<Catalogue>> cataloguesByName;
    QMap<QString, QList<std::shared_ptr<Catalogue>>> librariesByName;
    QMap<QString, QStringList> updateResult;
    QStringList catalogueLoads;
    int gameSystemLoads = 0;
    int cleanups = 0;

    QCoro::Task<QStringList> getDownloadedGameSystems() override { co_return QStringList(downloaded); }
    QCoro::Task<> cleanupDuplicateGameSystems() override
    {
        ++cleanups;
        co_return;
    }

    QCoro::Task<std::shared_ptr<GameSystem>> loadGameSystem(const QString&) override
    {
        ++gameSystemLoads;
        if (!gameSystem) {
            throw std::runtime_error("No .gst file found");
        }
        co_return std::shared_ptr<GameSystem>(gameSystem);
    }
    QCoro::Task<QStringList> loadCatalogues(const QString&) override { co_return cataloguesByName.keys(); }
    QCoro::Task<std::shared_ptr<Catalogue>> loadCatalogue(const QString&, const QString& name) override
    {
        catalogueLoads.append(name);
        m_libraries.clear();
        auto it = cataloguesByName.find(name);
        if (it == cataloguesByName.end()) {
            throw std::runtime_error("No .cat file found");
        }
        m_libraries = librariesByName.value(name);
        // A fresh object per load, as reading the file again gives.
        co_return std::make_shared<Catalogue>(**it);
    }
    QList<std::shared_ptr<Catalogue>> libraries() const override { return m_libraries; }

    QCoro::Task<QMap<QString, QStringList>> checkAndUpdateRepositories(Progress progress) override
    {
        if (progress) {
            progress(QStringLiteral("Checking repositories..."));
        }
        co_return QMap<QString, QStringList>(updateResult);
    }

private:
    QList<std::shared_ptr<Catalogue>> m_libraries;
};

} // namespace varnhold::test
