/*
 * Ties each service address to a setting name and a built-in fallback in one table, which the
 * three public functions walk. defaults() copies the fallbacks alone, current() lets Env override
 * them and tidies the result, and settingNames() lists the names. A new address needs a row here
 * besides its member, or neither function will fill it. Nothing is cached: each call of current()
 * asks Env again.
 */
#include "core/endpoints.h"

#include "core/env.h"

namespace varnhold {

namespace {

// The pointer to member lets one loop fill every field of an Endpoints object without naming it.
struct Field {
    const char* name;
    QString Endpoints::*member;
    const char* fallback;
};

// Fallbacks are read as Latin-1 and should have no trailing slash, because defaults() copies them
// as they stand while current() strips one. The online check takes a bare host name without a
// scheme. Rows may share a fallback and still be overridden separately.
const Field kFields[] = {
    {"VARNHOLD_GITHUB_API_URL", &Endpoints::githubApi, "https://api.github.com"},
    {"VARNHOLD_GITHUB_RAW_URL", &Endpoints::githubRaw, "https://raw.githubusercontent.com"},
    {"VARNHOLD_GITHUB_WEB_URL", &Endpoints::githubWeb, "https://github.com"},
    {"VARNHOLD_GAME_SYSTEM_MANIFEST_URL", &Endpoints::gameSystemManifest,
     "https://raw.githubusercontent.com/varnhold/varnhold-data/main/game_system_links.json"},
    {"VARNHOLD_ONLINE_CHECK_HOST", &Endpoints::onlineCheckHost, "github.com"},
    {"VARNHOLD_IDENTITY_URL", &Endpoints::identity, "https://identitytoolkit.googleapis.com/v1"},
    {"VARNHOLD_SECURE_TOKEN_URL", &Endpoints::secureToken, "https://securetoken.googleapis.com/v1"},
    {"VARNHOLD_DOCUMENT_STORE_URL", &Endpoints::documentStore, "https://firestore.googleapis.com/v1"},
    {"VARNHOLD_BACKEND_URL", &Endpoints::backend, "https://api.varnhold.app"},
    {"VARNHOLD_SHARE_SITE_URL", &Endpoints::shareSite, "https://varnhold.app"},
    {"VARNHOLD_PRODUCT_WEBSITE_URL", &Endpoints::productWebsite, "https://varnhold.app"},
    {"VARNHOLD_COMMUNITY_CHAT_URL", &Endpoints::communityChat, "https://discord.gg/varnhold"},
    {"VARNHOLD_RULES_WEB_APP_URL", &Endpoints::rulesWebApp, "https://39vora.app"},
    {"VARNHOLD_FAVICON_SERVICE_URL", &Endpoints::faviconService, "https://www.google.com/s2/favicons"},
    {"VARNHOLD_WEB_FONT_SERVICE_URL", &Endpoints::webFontService, "https://fonts.googleapis.com"},
    {"VARNHOLD_DAMAGE_CALCULATOR_URL", &Endpoints::damageCalculator, "https://unitcrunch.com"},
    {"VARNHOLD_WAR40K_URL", &Endpoints::war40k, "https://war40k.app"},
    {"VARNHOLD_GAME_DATACARDS_URL", &Endpoints::gameDatacards, "https://game-datacards.eu"},
    {"VARNHOLD_ADEPTUS_MINIMUS_URL", &Endpoints::adeptusMinimus, "https://adeptus-minimus.app"},
    {"VARNHOLD_DAIMON_URL", &Endpoints::daimon, "https://unitcrunch.com"},
    {"VARNHOLD_ARMY_ASSIST_URL", &Endpoints::armyAssist, "https://armyassist.app"},
    {"VARNHOLD_AUSPEX_ARRAY_URL", &Endpoints::auspexArray, "https://auspexarray.app"},
    {"VARNHOLD_YELLOWSCRIBE_URL", &Endpoints::yellowScribe, "https://yellowscribe.xyz"},
};

QString withoutTrailingSlash(QString s)
{
    // Removes all of them, not just one: "host/v1//" becomes "host/v1", to which a path starting
    // with a slash can be joined without doubling it.
    while (s.endsWith(QLatin1Char('/'))) {
        s.chop(1);
    }
    return s;
}

} // namespace

Endpoints Endpoints::defaults()
{
    Endpoints e;
    for (const auto& f : kFields) {
        e.*(f.member) = QString::fromLatin1(f.fallback);
    }
    return e;
}

Endpoints Endpoints::current()
{
    Endpoints e;
    for (const auto& f : kFields) {
        const QString fallback = QString::fromLatin1(f.fallback);
        // Trimmed before slashes are removed, since in "host/ " the slash is not yet the last
        // character.
        const QString value = Env::value(QString::fromLatin1(f.name), fallback).trimmed();
        // A setting that is empty or only spaces counts as not set and gives the fallback.
        e.*(f.member) = withoutTrailingSlash(value.isEmpty() ? fallback : value);
    }
    return e;
}

// The names come in the order of the table, one for each row.
QStringList Endpoints::settingNames()
{
    QStringList names;
    for (const auto& f : kFields) {
        names << QString::fromLatin1(f.name);
    }
    return names;
}

} // namespace varnhold
