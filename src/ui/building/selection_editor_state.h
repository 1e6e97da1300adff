#pragma once

// The selection editor's state: one unit of the current roster, its card
// (name, cost, profiles, rules, keywords, notes) and its option tree, the
// data check that reloads a roster opened without its game data, and every
// edit of an option, each ending in the recalculation that also saves.

#include "gamedata/army_list.h"
#include "ui/building/editor_sync.h"
#include "ui/building/option_tree_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace varnhold {

class AppController;
class Notifier;

struct SelectionEditorServices {
    // Opens a route in the roster tab.
    std::function<void(const QString& route, const QVariant& arguments)> navigate;
    std::function<void()> back;
    // The roster tab reset to its first screen.
    std::function<void()> goToAppHome;
    // The argument of the navigation that opened the editor.
    std::function<QVariant()> routeArgument;
    Notifier* notifier = nullptr;
    // Opens the datasheet of the named unit of the roster's catalogue, searched
    // for `initialQuery` when that is not empty; false when the rules database
    // has none. Without it the reference tab searches.
    std::function<QCoro::Task<bool>(QString unitName, QString catalogueName, QString initialQuery)> openDatasheet;
    // The list sync engine of the signed-in player, or null.
    std::function<IEditorSync*()> syncEngine;
};

class SelectionEditorState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY contentChanged)
    Q_PROPERTY(bool hasViolations READ hasViolations NOTIFY violationsChanged)
    // The sync icon shows while a sync engine existed when the screen started,
    // and flashes for a second after each sync that completed.
    Q_PROPERTY(bool syncIconVisible READ syncIconVisible NOTIFY syncFlashChanged)
    Q_PROPERTY(bool justSynced READ justSynced NOTIFY syncFlashChanged)
    Q_PROPERTY(bool referenceVisible READ referenceVisible NOTIFY contentChanged)
    Q_PROPERTY(bool cardVisible READ cardVisible NOTIFY contentChanged)
    Q_PROPERTY(bool cardExpanded READ cardExpanded NOTIFY contentChanged)
    Q_PROPERTY(QString unitName READ unitName NOTIFY contentChanged)
    Q_PROPERTY(QString unitCostText READ unitCostText NOTIFY contentChanged)
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY contentChanged)
    Q_PROPERTY(QVariantList rules READ rules NOTIFY contentChanged)
    Q_PROPERTY(bool detachmentRules READ detachmentRules NOTIFY contentChanged)
    Q_PROPERTY(QStringList keywords READ keywords NOTIFY contentChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY contentChanged)
    Q_PROPERTY(QObject* options READ options CONSTANT)

public:
    SelectionEditorState(AppController& controller, SelectionEditorServices services, QObject* parent = nullptr);
    ~SelectionEditorState() override;

    bool loading() const { return m_loading; }
    QString title() const { return m_title; }
    QString totalText() const { return m_totalText; }
    bool hasViolations() const;
    bool referenceVisible() const { return m_referenceVisible; }
    bool cardVisible() const { return m_cardVisible; }
    bool cardExpanded() const { return m_expanded.contains(m_cardKey); }
    QString unitName() const { return m_unitName; }
    QString unitCostText() const { return m_unitCostText; }
    QVariantList profiles() const { return m_profiles; }
    QVariantList rules() const { return m_rules; }
    bool detachmentRules() const { return m_detachmentRules; }
    QStringList keywords() const { return m_keywords; }
    QString notes() const { return m_notes; }
    QObject* options() const { return m_model; }
    OptionTreeModel* optionModel() const { return m_model; }
    const QSet<QString>& expandedKeys() const { return m_expanded; }

    // ---- For the view ----------------------------------------------------------------------
    // Once, when the screen is shown: the data check, then the content.
    Q_INVOKABLE void start();
    Q_INVOKABLE void close();
    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleCard();
    // Opens or closes the tile of the row.
    Q_INVOKABLE void toggleRow(int row);
    Q_INVOKABLE void plus(int row);
    Q_INVOKABLE void minus(int row);
    Q_INVOKABLE void setChecked(int row, bool checked);
    Q_INVOKABLE void openReference();
    Q_INVOKABLE void openKeyword(const QString& keyword);
    Q_INVOKABLE void showViolations();
    // Whether a row this wide puts its control under the name.
    Q_INVOKABLE bool narrowRow(double width, bool checkbox) const;

    // Ends when the data is there (or the navigation was reset).
    QCoro::Task<> ensureDataLoaded();
    // The card and rows as they are now.
    void refresh();

    bool syncIconVisible() const { return m_syncAtStart; }
    bool justSynced() const { return m_justSynced; }
    void setSyncFlashMs(int ms) { m_flashTimer.setInterval(ms); }

signals:
    void syncFlashChanged();
    void loadingChanged();
    void contentChanged();
    void violationsChanged();
    void violationsDialogRequested(const QStringList& lines);

private:
    void setupSyncListener();
    void onSyncCompleted(bool completed);
    bool m_syncAtStart = false;
    bool m_justSynced = false;
    QPointer<IEditorSync> m_watchedSync;
    QTimer m_flashTimer;
    QCoro::Task<> openDatasheetOf(QString unitName);
    QCoro::Task<> openDatasheetWithKeyword(QString unitName, QString keyword);
    class Source;
    bool dataComplete() const;
    void finishLoading();
    void edit(int row, const std::function<void(const OptionRow&)>& action);
    void notifyError(const QString& message);

    AppController& m_controller;
    SelectionEditorServices m_services;
    std::unique_ptr<Source> m_source;
    OptionTreeModel* m_model = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_started = false;
    bool m_loading = true;
    QSet<QString> m_expanded;
    QSet<QString> m_openGroupEntries;
    QSet<QString> m_closedGroups;
    QString m_cardKey;
    QString m_title;
    QString m_totalText;
    bool m_referenceVisible = false;
    bool m_cardVisible = false;
    QString m_unitName;
    QString m_unitCostText;
    QVariantList m_profiles;
    QVariantList m_rules;
    bool m_detachmentRules = false;
    QStringList m_keywords;
    QString m_notes;
};

} // namespace varnhold
