#pragma once

// The addresses of every outside service, in one settings object.
//
// Each has a default and can be overridden by the process environment or the
// `.env` settings under the name given beside it (tests point them at loopback
// fakes this way). Addresses are base addresses without a trailing "/".

#include <QString>
#include <QStringList>

namespace varnhold {

struct Endpoints {
    // Code hosting.
    QString githubApi;          // VARNHOLD_GITHUB_API_URL: REST API base
    QString githubRaw;          // VARNHOLD_GITHUB_RAW_URL: raw-content host
    QString githubWeb;          // VARNHOLD_GITHUB_WEB_URL: web base (scheme and host)
    QString gameSystemManifest; // VARNHOLD_GAME_SYSTEM_MANIFEST_URL: predefined game systems
    QString onlineCheckHost;    // VARNHOLD_ONLINE_CHECK_HOST: host name looked up to test the connection

    // Identity platform.
    QString identity;           // VARNHOLD_IDENTITY_URL: identity REST API
    QString secureToken;        // VARNHOLD_SECURE_TOKEN_URL: token refresh REST API
    QString documentStore;      // VARNHOLD_DOCUMENT_STORE_URL: document-store REST API

    // Our own services.
    QString backend;            // VARNHOLD_BACKEND_URL: sync, share, social and tournament API
    QString shareSite;          // VARNHOLD_SHARE_SITE_URL: public share site
    QString productWebsite;     // VARNHOLD_PRODUCT_WEBSITE_URL: the product's web site (accounts are made there)
    QString communityChat;      // VARNHOLD_COMMUNITY_CHAT_URL: invite to the community chat server

    // Outside sites.
    QString rulesWebApp;        // VARNHOLD_RULES_WEB_APP_URL: rules web application (site root)
    QString faviconService;     // VARNHOLD_FAVICON_SERVICE_URL: favicon lookup
    QString webFontService;     // VARNHOLD_WEB_FONT_SERVICE_URL: web fonts of the overlay pages
    QString damageCalculator;   // VARNHOLD_DAMAGE_CALCULATOR_URL: outside damage calculator page

    // Outside list tools (hosts; each tool's own path is added by its caller).
    QString war40k;             // VARNHOLD_WAR40K_URL
    QString gameDatacards;      // VARNHOLD_GAME_DATACARDS_URL
    QString adeptusMinimus;     // VARNHOLD_ADEPTUS_MINIMUS_URL
    QString daimon;             // VARNHOLD_DAIMON_URL
    QString armyAssist;         // VARNHOLD_ARMY_ASSIST_URL
    QString auspexArray;        // VARNHOLD_AUSPEX_ARRAY_URL
    QString yellowScribe;       // VARNHOLD_YELLOWSCRIBE_URL

    // Built-in values only.
    static Endpoints defaults();
    // Defaults with the overrides in force now (process environment, then `.env`).
    static Endpoints current();

    // The names of the overriding settings, in field order.
    static QStringList settingNames();
};

} // namespace varnhold
