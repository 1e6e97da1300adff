/*
 * Builds the overlay's HTML pages as strings: a head with styles, the markup, and a script that
 * draws the lists in the browser. combinedOverlayPage puts both sides on one page,
 * sectionOverlayPage one section of one side. Both start from the shared style and script, whose
 * placeholders fill() replaces with the settings, the port and the logo version. Sizes and colours
 * written here are starting values; the script then polls /api/settings and /api/state and
 * rebuilds the panels from the answers. Nothing is kept between calls, so each page depends on its
 * arguments alone.
 */
#include "play/internal/overlay_pages.h"

#include <cmath>

namespace varnhold {

namespace {

QString px(double value)
{
    // A whole number keeps one decimal (28.0px), as the pages' script writes them too.
    QString text = QString::number(value, 'f', 4);
    // Four decimals are always printed, so there is a point to stop at and the zeros of a whole
    // number are not eaten: 20 goes from 20.0000 to 20.0, and 30.8 from 30.8000 to 30.8.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QStringLiteral(".0"))) {
        text.chop(1);
    }
    return text + QStringLiteral("px");
}

// Shared by both kinds of page; every text from the state enters the DOM as a
// text node, and formatted rule texts are escaped before their marks become tags.
const char* const kStyle = R"CSS(
html, body { margin: 0; padding: 0; background: transparent; overflow: hidden; }
body { font-family: var(--font-family); color: var(--text-color, #fff); }
* { box-sizing: border-box; }
.panel { --bg-color: rgba(0,0,0,0.95); --text-color: #FFFFFF; color: var(--text-color);
  display: flex; flex-direction: column; gap: calc(8px * var(--scale-factor)); overflow: hidden;
  text-shadow: 0 1px 2px rgba(0,0,0,0.6); }
.opponent-list { align-items: flex-end; text-align: right; }
.box { background: var(--bg-color); border-radius: calc(8px * var(--scale-factor));
  padding: calc(8px * var(--scale-factor)) calc(12px * var(--scale-factor));
  backdrop-filter: blur(12px); -webkit-backdrop-filter: blur(12px); }
.title-block { display: flex; align-items: center; gap: calc(12px * var(--scale-factor)); }
.opponent-list .title-block { flex-direction: row-reverse; }
.list-name { font-size: var(--font-size-title); font-weight: 700; }
.detachment-name { font-size: var(--font-size-detachment); font-style: italic; opacity: 0.9; }
.logo { width: calc(100px * var(--scale-factor)); height: calc(100px * var(--scale-factor)); object-fit: contain; }
.section-heading { font-size: var(--font-size-section); font-weight: 600; text-transform: uppercase; letter-spacing: 0.05em; }
.killed-heading { font-size: var(--font-size-killed-section-title); font-weight: 600; }
.skull { font-size: var(--font-size-skull-icon); margin-right: calc(6px * var(--scale-factor)); }
.rule-name { font-size: var(--font-size-rule); font-weight: 700; }
.rule-text { font-size: var(--font-size-rule-detail); }
.stratagem-name { font-size: var(--font-size-stratagem); font-weight: 700; }
.stratagem-line { font-size: var(--font-size-stratagem-detail); margin-top: calc(2px * var(--scale-factor)); }
.badge, .tag { font-size: var(--font-size-keyword-tag); border: 1px solid var(--text-color); border-radius: calc(4px * var(--scale-factor));
  padding: 0 calc(4px * var(--scale-factor)); margin-left: calc(6px * var(--scale-factor)); white-space: nowrap; }
.unit { max-width: 100%; }
.unit.collapsed { align-self: flex-start; }
.opponent-list .unit.collapsed { align-self: flex-end; }
.unit.expanded { align-self: stretch; }
.unit-name { font-size: var(--font-size-unit); font-weight: 600; }
.unit.expanded .unit-name { font-size: var(--font-size-unit-expanded); }
.used-item { font-size: var(--font-size-used-item); opacity: 0.9; }
.rule-line { border: 0; border-top: 1px solid var(--text-color); opacity: 0.3; margin: calc(6px * var(--scale-factor)) 0; }
table.profiles { border-collapse: collapse; font-size: var(--font-size-profile-content); margin-bottom: calc(6px * var(--scale-factor)); width: 100%; }
table.profiles th, table.profiles td { padding: calc(1px * var(--scale-factor)) calc(4px * var(--scale-factor)); text-align: center; }
table.profiles th:first-child, table.profiles td:first-child { text-align: left; }
.profile-item { font-size: var(--font-size-profile-item); margin-bottom: calc(4px * var(--scale-factor)); }
.profile-type { font-size: var(--font-size-profile-type-header); font-weight: 600; margin-top: calc(4px * var(--scale-factor)); }
.notes-heading { font-size: var(--font-size-notes); font-weight: 600; margin-top: calc(4px * var(--scale-factor)); }
.notes { font-size: var(--font-size-notes); white-space: pre-wrap; }
.counter { font-size: var(--font-size-counter); }
.chips { display: flex; flex-wrap: wrap; gap: calc(4px * var(--scale-factor)); margin-top: calc(4px * var(--scale-factor)); }
.opponent-list .chips { justify-content: flex-end; }
.chip { font-size: var(--font-size-chip); border-radius: calc(10px * var(--scale-factor)); padding: calc(1px * var(--scale-factor)) calc(6px * var(--scale-factor)); }
.chip.ability { border: 1px solid var(--text-color); }
.chip.keyword { background: var(--text-color); color: var(--bg-color); text-shadow: none; }
.empty-state { font-size: var(--font-size-unit); opacity: 0.8; }
)CSS";

// Helpers that build DOM nodes from a list's JSON; each page appends its own polling code that
// calls them. profileTable takes its columns from the first profile and drops those that are empty
// or "-" there. For weapons, the ballistic and weapon skill columns become one BS/WS column placed
// after A, else before S, else last: Range, A, BS, S turns into Range, A, BS/WS, S. applySettings
// multiplies each base size by baseFontSize and scaleFactor and sets it on the root element, where
// it overrides the value from the style sheet.
const char* const kScript = R"JS(
const BASE = 'http://localhost:' + PORT_PLACEHOLDER;
const LOGO = BASE + '/logo-overlay.png?v=LOGO_VERSION_PLACEHOLDER';
let settings = null;

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null && text !== '') e.textContent = String(text);
  return e;
}
function esc(text) {
  return String(text).replace(/[&<>"'\/]/g, c => '&#' + c.charCodeAt(0) + ';');
}
function formatted(text, combined) {
  const span = el('span', 'formatted');
  if (!text) return span;
  let h = esc(text);
  h = h.replace(/(?:\*\*\^\^|\^\^\*\*)([^*^]+?)(?:\^\^\*\*|\*\*\^\^)/g, '<b style="text-transform:uppercase">$1</b>');
  h = h.replace(/\[\^\^([^\]]+?)\^\^\]/g, '<b>$1</b>');
  h = h.replace(/\*\*([^*]+?)\*\*/g, '<b>$1</b>');
  h = h.replace(/\^\^([^^]+?)\^\^/g, '<span style="text-transform:uppercase">$1</span>');
  h = h.replace(/_([^_]+?)_/g, '<i>$1</i>');
  if (combined) h = h.replace(/\u25A0/g, '<br><br>');
  h = h.replace(/(\d+\+:)/g, '<br><br><b>$1</b>');
  span.innerHTML = h;
  return span;
}
function heading(text) { return el('div', 'box section-heading', text); }
function titleBlock(list) {
  const block = el('div', 'box title-block');
  const names = el('div', 'titles');
  names.append(el('div', 'list-name', list.name || 'Unknown List'), el('div', 'detachment-name', list.detachmentName || ''));
  const img = el('img', 'logo');
  img.src = LOGO;
  img.alt = 'Varnhold';
  block.append(names, img);
  return block;
}
function ruleCard(rule, combined) {
  const card = el('div', 'box rule');
  card.append(el('div', 'rule-name', rule.name), el('div', 'rule-text'));
  card.lastChild.append(formatted(rule.description, combined));
  return card;
}
function stratagemCard(s, combined) {
  const card = el('div', 'box stratagem');
  const name = el('div', 'stratagem-name', s.name);
  name.append(el('span', 'badge', (s.cpCost || 0) + ' CP'));
  card.append(name);
  for (const [label, text] of [['When:', s.whenRules], ['Target:', s.targetRules], ['Effect:', s.effectRules], ['Restrictions:', s.restrictionRules]]) {
    if (!text) continue;
    const line = el('div', 'stratagem-line');
    line.append(el('b', null, label), document.createTextNode(' '), formatted(text, combined));
    card.append(line);
  }
  return card;
}
function real(v) { return v !== undefined && v !== null && String(v).trim() !== '' && String(v).trim() !== '-'; }
function charValue(p, name) {
  const c = (p.characteristics || []).find(c => c.name === name);
  return c ? c.value : '';
}
function keywordTags(p) {
  const v = String(charValue(p, 'Keywords') || '').trim();
  if (!v || v === '-') return [];
  return v.split(', ').map(s => s.trim()).filter(s => s && s !== '-');
}
function profileTable(title, profiles, modelCount, combined) {
  const box = el('div', 'profile-group');
  const first = profiles[0];
  let cols = (first.characteristics || []).filter(c => c.name !== 'Keywords' && c.name !== 'Description' && real(c.value)).map(c => c.name);
  const weapons = title === 'Weapon Profiles';
  if (weapons && cols.some(c => ['BS', 'Ballistic Skill', 'WS', 'Weapon Skill'].includes(c))) {
    cols = cols.filter(c => !['BS', 'Ballistic Skill', 'WS', 'Weapon Skill'].includes(c));
    let at = cols.indexOf('A');
    if (at >= 0) at += 1; else { at = cols.indexOf('S'); if (at < 0) at = cols.length; }
    cols.splice(at, 0, 'BS/WS');
  }
  cols = cols.filter((c, i) => cols.indexOf(c) === i);
  const displayName = p => {
    let name = p.name || '';
    const count = p.count || 1;
    if (title === 'Unit Profiles') {
      if (profiles.length === 1 && count === 1 && modelCount > 1) name += ' (x' + modelCount + ')';
      else if (count > 1) name += ' (x' + count + ')';
    } else if (weapons) {
      if (count > 1) name += ' (x' + count + ')';
    } else {
      if (p.typeName !== 'Abilities') name = '\u27A4 ' + name;
      if (count > 1) name += ' (x' + count + ')';
    }
    return name;
  };
  if (cols.length && title !== 'Other Profiles') {
    const table = el('table', 'profiles');
    const head = el('tr');
    head.append(el('th', null, 'Name'));
    for (const c of cols) head.append(el('th', null, c));
    table.append(head);
    for (const p of profiles) {
      const row = el('tr');
      const nameCell = el('td');
      nameCell.append(el('b', null, displayName(p)));
      if (weapons) for (const t of keywordTags(p)) nameCell.append(el('span', 'tag', t));
      row.append(nameCell);
      for (const c of cols) {
        let v = '';
        if (c === 'BS/WS') {
          v = [charValue(p, 'BS'), charValue(p, 'Ballistic Skill')].find(real) || [charValue(p, 'WS'), charValue(p, 'Weapon Skill')].find(real) || '-';
        } else {
          v = real(charValue(p, c)) ? charValue(p, c) : '-';
        }
        const cell = el('td');
        cell.append(formatted(v, combined));
        row.append(cell);
      }
      table.append(row);
    }
    box.append(table);
    return box;
  }
  let lastHeading = null;
  for (const p of profiles) {
    if (title === 'Other Profiles' && p.typeName !== 'Abilities' && p.typeName !== lastHeading) {
      box.append(el('div', 'profile-type', p.typeName));
      lastHeading = p.typeName;
    }
    const item = el('div', 'profile-item');
    const name = title === 'Unit Profiles' ? el('span', null, displayName(p)) : el('b', null, displayName(p));
    item.append(name);
    if (title === 'Other Profiles' && real(charValue(p, 'Description'))) {
      const d = el('div');
      d.append(formatted(charValue(p, 'Description'), combined));
      item.append(d);
    }
    if (weapons) for (const t of keywordTags(p)) item.append(el('span', 'tag', t));
    box.append(item);
  }
  return box;
}
function unitCard(u, combined) {
  const card = el('div', 'box unit ' + (u.expanded ? 'expanded' : 'collapsed'));
  card.append(el('div', 'unit-name', u.name));
  if (!u.expanded) {
    for (const line of [...(u.usedWeapons || []), ...(u.usedAbilities || [])]) {
      if (String(line).trim()) card.append(el('div', 'used-item', '\u2022 ' + line));
    }
    return card;
  }
  card.append(el('hr', 'rule-line'));
  if ((u.unitProfiles || []).length) card.append(profileTable('Unit Profiles', u.unitProfiles, u.selectionModelCount || 0, combined));
  if ((u.weaponProfiles || []).length) card.append(profileTable('Weapon Profiles', u.weaponProfiles, 0, combined));
  if ((u.otherProfiles || []).length) card.append(profileTable('Other Profiles', u.otherProfiles, 0, combined));
  if (u.notes) {
    card.append(el('div', 'notes-heading', 'Notes'));
    const n = el('div', 'notes');
    if (combined) n.textContent = u.notes; else n.append(formatted(u.notes, false));
    card.append(n);
  }
  const counters = u.counters ? Object.entries(u.counters) : [];
  if (counters.length) {
    card.append(el('div', 'notes-heading', 'Counters'));
    for (const [name, value] of counters) {
      const cut = name.lastIndexOf(' (');
      card.append(el('div', 'counter', (cut >= 0 ? name.substring(0, cut) : name) + ': ' + value));
    }
  }
  const chips = el('div', 'chips');
  for (const a of u.abilities || []) if (String(a).trim()) chips.append(el('span', 'chip ability', a));
  for (const k of u.keywords || []) if (String(k).trim()) chips.append(el('span', 'chip keyword', k));
  if (chips.childNodes.length) card.append(chips);
  return card;
}
function appendRules(panel, list, combined) {
  if (list.armyRulesExpanded && (list.armyRules || []).length) {
    panel.append(heading('Army Rules'));
    for (const r of list.armyRules) panel.append(ruleCard(r, combined));
  }
  if (list.detachmentRulesExpanded && (list.detachmentRules || []).length) {
    panel.append(heading('Detachment Rules'));
    for (const r of list.detachmentRules) panel.append(ruleCard(r, combined));
  }
}
function appendStratagems(panel, list, combined) {
  if ((list.stratagems || []).length) {
    panel.append(heading('Stratagems'));
    for (const s of list.stratagems) panel.append(stratagemCard(s, combined));
  }
}
function appendUnits(panel, list, combined, alive, killed) {
  if (alive && (list.units || []).length) {
    panel.append(heading('Units'));
    for (const u of list.units) panel.append(unitCard(u, combined));
  }
  if (killed && (list.killedUnits || []).length) {
    const h = el('div', 'box killed-heading');
    h.append(el('span', 'skull', '\u{1F480}'), document.createTextNode('Killed Units'));
    panel.append(h);
    for (const u of list.killedUnits) panel.append(unitCard(u, combined));
  }
}
function applyColours(panel, background, text) {
  for (const e of [panel, ...panel.querySelectorAll('*')]) {
    e.style.setProperty('--bg-color', background);
    e.style.setProperty('--text-color', text);
  }
}
function applySettings(sizes) {
  if (!settings) return;
  const root = document.documentElement.style;
  const scale = settings.scaleFactor || 1;
  root.setProperty('--font-family', settings.fontFamily);
  root.setProperty('--scale-factor', String(scale));
  for (const [name, base] of sizes) {
    root.setProperty('--font-size-' + name, (base * (settings.baseFontSize || 1) * scale) + 'px');
  }
  const player = document.getElementById('playerPanel');
  const opponent = document.getElementById('opponentPanel');
  if (player) applyColours(player, settings.player1BackgroundColor, settings.player1TextColor);
  if (opponent) applyColours(opponent, settings.player2BackgroundColor, settings.player2TextColor);
}
async function getJson(path) {
  const response = await fetch(BASE + path, { cache: 'no-store' });
  if (!response.ok) throw new Error('HTTP ' + response.status);
  return await response.json();
}
)JS";

// The head up to the title's text, and from its end on.
std::pair<QString, QString> pageHead(const QString& meta, const QString& extraStyle)
{
    // The caller puts the title's text between the two halves. The second half carries
    // CSS_VARIABLES_PLACEHOLDER and has to pass through fill() before the page is complete.
    // extraStyle comes after the shared style, so that a page's rule wins over a shared one of
    // equal specificity.
    return {QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n") + meta
            + QStringLiteral("<title>"),
        QStringLiteral("</title>\n"
                         "<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">\n"
                         "<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=Teko:wght@300;400;500;600;700&display=swap\">\n"
                         "<style>\nCSS_VARIABLES_PLACEHOLDER\n")
        + QString::fromUtf8(kStyle) + extraStyle + QStringLiteral("</style>\n</head>\n")};
}

// Takes the page by value because the replacements work in place, and replaces every occurrence of
// each placeholder. The port lands in the script as a bare number, such as 8080, which JavaScript
// appends to the base address as text.
QString fill(QString page, const OverlaySettings& settings, int port, const QString& logoVersion)
{
    page.replace(QStringLiteral("CSS_VARIABLES_PLACEHOLDER"), overlayCssVariables(settings));
    page.replace(QStringLiteral("PORT_PLACEHOLDER"), QString::number(port));
    // The version is part of the logo's address, so a browser that has cached the image fetches it
    // again when the version changes. An empty version becomes v=1.
    page.replace(QStringLiteral("LOGO_VERSION_PLACEHOLDER"),
                 logoVersion.isEmpty() ? QStringLiteral("1") : logoVersion);
    return page;
}

} // namespace

// Looks at each character once, so the & of an entity just written is not escaped again: a<b & c
// becomes a&lt;b &amp; c. Since both kinds of quote are covered, the result also fits into a
// quoted attribute.
QString escapeHtmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        case '/': out += QStringLiteral("&#47;"); break;
        default: out += c;
        }
    }
    return out;
}

QString escapeScriptString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Printable ASCII passes, except for characters with a meaning in HTML or in a JavaScript
        // string. The backslash has to be among the exceptions, or one in the text would start an
        // escape of its own.
        const bool plain = u >= 0x20 && u < 0x7F && u != '<' && u != '>' && u != '&' && u != '"' && u != '\''
            && u != '/' && u != '\\';
        if (plain) {
            out += c;
        } else {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// Writes the custom properties that the shared style reads through var(). The SIZES lists in the
// two page scripts repeat names and base sizes from this table, and applySettings recalculates
// them from the polled settings. A base size therefore has to be changed in all these places, or
// the text changes size once the settings arrive. A name missing from a page's SIZES keeps the
// value written here.
QString overlayCssVariables(const OverlaySettings& settings)
{
    const double s = overlayScaleFactor(settings.resolution);
    // Font sizes already include the scale, so the style uses them as they are and applies
    // --scale-factor only to lengths such as gaps and padding. With baseFontSize 1 and a scale of
    // 1.5, title becomes 28 * 1.5 = 42.0px and rule-detail 15 * 1.5 = 22.5px.
    const double f = settings.baseFontSize * s;
    const QList<std::pair<const char*, double>> sizes{
        {"title", 28},           {"detachment", 22},         {"section", 20},        {"unit", 20},
        {"unit-expanded", 22},   {"stratagem", 16},          {"stratagem-detail", 15}, {"rule", 16},
        {"rule-detail", 15},     {"profile-content", 14},    {"notes", 18},          {"counter", 14},
        {"used-item", 13},       {"skull-icon", 16},         {"killed-section-title", 18},
        {"profile-type-header", 20}, {"profile-item", 14},   {"chip", 11},           {"keyword-tag", 11},
    };
    // The family name is quoted because it may contain spaces; the names after it are fallbacks.
    // --scale-factor is rounded to one decimal, so 1.33 is written as 1.3, while the font sizes
    // use the unrounded factor. The script later sets the factor as /api/settings gives it.
    QString block = QStringLiteral(":root {\n  --font-family: '") + settings.fontFamily
        + QStringLiteral("', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif;\n  --scale-factor: ")
        + QString::number(s, 'f', 1) + QStringLiteral(";\n");
    for (const auto& [name, base] : sizes) {
        block += QStringLiteral("  --font-size-") + QLatin1String(name) + QStringLiteral(": ") + px(base * f)
            + QStringLiteral(";\n");
    }
    // Player 1 belongs to .player-list and player 2 to .opponent-list, the same pairing that
    // applySettings uses for playerPanel and opponentPanel.
    block += QStringLiteral("}\n.player-list { --bg-color: ") + settings.player1BackgroundColor
        + QStringLiteral("; --text-color: ") + settings.player1TextColor + QStringLiteral("; }\n")
        + QStringLiteral(".opponent-list { --bg-color: ") + settings.player2BackgroundColor
        + QStringLiteral("; --text-color: ") + settings.player2TextColor + QStringLiteral("; }\n");
    return block;
}

// Builds the page with both sides, each panel 45% wide and fixed to its own edge, which leaves the
// middle tenth of the page free. What appears in the panels is decided in the browser by the show
// settings, so switching one of them needs no new page.
QString combinedOverlayPage(const OverlaySettings& settings, int port, const QString& logoVersion)
{
    const QString style = QStringLiteral(
        ".combined { position: fixed; inset: 0; }\n"
        ".combined .panel { position: absolute; top: 0; bottom: 0; width: 45%; padding: calc(16px * var(--scale-factor)); }\n"
        "#playerPanel { left: 0; }\n#opponentPanel { right: 0; }\n");
    const auto [head, headEnd] = pageHead({}, style);
    QString page = head + QStringLiteral("Varnhold Overlay") + headEnd;
    // The ids are what the script looks the panels up by, and the classes carry colours and
    // alignment. The empty-state texts stand until the first answer from /api/state; renderSide
    // repeats them whenever a side has no list.
    page += QStringLiteral(
        "<body><div class=\"combined\">\n"
        "<div id=\"playerPanel\" class=\"panel player-list\"><div class=\"box empty-state\">No player list loaded</div></div>\n"
        "<div id=\"opponentPanel\" class=\"panel opponent-list\"><div class=\"box empty-state\">No opponent list loaded</div></div>\n"
        "</div>\n<script>\n");
    // The helpers and the code below share one script element. A second let or const with a name
    // that kScript already declares, such as settings, would be a syntax error, and then none of
    // the script would run.
    page += QString::fromUtf8(kScript);
    // Settings are polled every 2 seconds and the state every half second. pollSettings compares
    // the answer's JSON text with the last one and applies it only when it differs. renderSide
    // empties a panel and builds it anew; with a list but no settings yet, the panel stays empty
    // until a later poll. If a request fails, getJson throws before anything is redrawn, so the
    // last picture stays. The helpers get true for combined, which turns U+25A0 in rule texts into
    // line breaks and shows notes as plain text.
    page += QStringLiteral(R"JS(
const SIZES = [['title', 28], ['detachment', 22], ['section', 20], ['unit', 20], ['unit-expanded', 22],
  ['stratagem', 16], ['stratagem-detail', 15], ['rule', 16], ['rule-detail', 15], ['profile-content', 14],
  ['notes', 18], ['counter', 14]];
let settingsText = null;
function renderSide(panel, list, emptyText) {
  panel.replaceChildren();
  if (!list) { panel.append(el('div', 'box empty-state', emptyText)); return; }
  if (!settings) return;
  if (settings.showTitle) panel.append(titleBlock(list));
  if (settings.showRules) appendRules(panel, list, true);
  if (settings.showStratagems) appendStratagems(panel, list, true);
  appendUnits(panel, list, true, settings.showAliveUnits, settings.showKilledUnits);
}
async function pollSettings() {
  try {
    const s = await getJson('/api/settings');
    const text = JSON.stringify(s);
    if (text !== settingsText) { settingsText = text; settings = s; applySettings(SIZES); }
  } catch (e) { console.error('Error loading settings:', e); }
}
async function pollState() {
  try {
    const state = await getJson('/api/state');
    renderSide(document.getElementById('playerPanel'), state.playerList, 'No player list loaded');
    renderSide(document.getElementById('opponentPanel'), state.opponentList, 'No opponent list loaded');
    applySettings(SIZES);
  } catch (e) { console.error('Overlay update error:', e); }
}
pollSettings(); pollState();
setInterval(pollSettings, 2000);
setInterval(pollState, 500);
</script></body></html>
)JS");
    // Title and markup are fixed texts here, so the whole page can be joined first and filled in
    // one go.
    return fill(page, settings, port, logoVersion);
}

// Builds a page for one section of one side, in a box of fixed size. The script knows the sections
// title, rules and units; for another value the panel stays empty. Unlike the combined page, it
// shows no text when the list is missing and does not look at the show settings, because the
// choice of section already says what to draw.
QString sectionOverlayPage(const OverlaySettings& settings, int port, const QString& logoVersion,
                           const QString& section, const QString& side)
{
    const double s = overlayScaleFactor(settings.resolution);
    // The default size serves rules and unknown sections. At a scale of 1.5 it becomes 1200 x 900,
    // the title 900 x 270 and units 1200 x 1440.
    int width = 800;
    int height = 600;
    if (section == u"title") {
        width = 600;
        height = 180;
    } else if (section == u"units") {
        height = 960;
    }
    // Rounded rather than cut off, since int() alone would drop the fraction: 600 * 1.333 = 799.8
    // gives 800, not 799.
    width = int(std::lround(width * s));
    height = int(std::lround(height * s));
    // Every side other than these two names counts as the opponent, an empty one included. PLAYER
    // in the script below repeats this test and has to agree with it, or panel() would look for an
    // id that the page does not have.
    const bool player = side == u"player" || side == u"player1";
    const QString panelClass = player ? QStringLiteral("player-list") : QStringLiteral("opponent-list");
    const QString panelId = player ? QStringLiteral("playerPanel") : QStringLiteral("opponentPanel");

    // The % of 100% is followed by no digit, so arg() leaves it alone and replaces only %1 and %2.
    const QString style = QStringLiteral(".section { width: %1px; height: %2px; overflow: hidden; }\n"
                                         ".section .panel { width: 100%; height: 100%; padding: calc(8px * var(--scale-factor)); }\n")
                              .arg(width)
                              .arg(height);
    // The section and side come from the request: they are escaped for their
    // place and added after the placeholders have been filled.
    const auto [head, headEnd] =
        pageHead(QStringLiteral("<meta name=\"viewport\" content=\"width=%1\">\n").arg(width), style);
    // The halves are filled separately because the section's name goes into the title between
    // them.
    QString page = fill(head, settings, port, logoVersion);
    page += QStringLiteral("Varnhold Overlay - ") + escapeHtmlText(section);
    // arg() applies to the body literal alone, before it is joined to headEnd and the script, so a
    // % in the style or the script is never taken for a place marker. Passing both values in one
    // call also keeps the first from being searched for %2.
    page += fill(headEnd
                     + QStringLiteral("<body><div class=\"section\"><div id=\"%1\" class=\"panel %2\"></div></div>\n<script>\n")
                           .arg(panelId, panelClass)
                     + QString::fromUtf8(kScript),
                 settings, port, logoVersion);
    // These constants have to stand before the code below, which reads SIDE as soon as it runs to
    // set PLAYER. For the units of player 1 they read const SECTION = "units" and const SIDE =
    // "player1".
    page += QStringLiteral("const SECTION = \"") + escapeScriptString(section) + QStringLiteral("\";\nconst SIDE = \"")
        + escapeScriptString(side) + QStringLiteral("\";\n");
    // Nothing is drawn before the settings are there: pollState then only tries again after 100
    // ms, and pollSettings calls it at once when the settings arrive or change. After that the
    // state is polled every half second, and each answer rebuilds the panel. A failed request is
    // logged and leaves the last picture standing. The helpers get false for combined, so U+25A0
    // stays in rule texts and notes go through formatted(). For units, living and killed ones are
    // both drawn.
    page += QStringLiteral(R"JS(
const SIZES = [['section', 20], ['title', 28], ['unit', 20], ['unit-expanded', 22], ['used-item', 13],
  ['skull-icon', 16], ['killed-section-title', 18], ['profile-type-header', 20], ['profile-item', 14],
  ['stratagem', 16], ['stratagem-detail', 15], ['rule', 16], ['rule-detail', 15], ['profile-content', 14],
  ['notes', 18], ['counter', 14]];
const PLAYER = SIDE === 'player' || SIDE === 'player1';
let settingsText = null;
function panel() { return document.getElementById(PLAYER ? 'playerPanel' : 'opponentPanel'); }
function render(list) {
  const p = panel();
  p.replaceChildren();
  if (!list) return;
  if (SECTION === 'title') p.append(titleBlock(list));
  else if (SECTION === 'rules') { appendRules(p, list, false); appendStratagems(p, list, false); }
  else if (SECTION === 'units') appendUnits(p, list, false, true, true);
}
async function pollState() {
  if (!settings) { setTimeout(pollState, 100); return; }
  try {
    const state = await getJson('/api/state');
    render(PLAYER ? state.playerList : state.opponentList);
    applySettings(SIZES);
  } catch (e) { console.error('Overlay update error:', e); }
}
async function pollSettings() {
  try {
    const s = await getJson('/api/settings');
    const text = JSON.stringify(s);
    if (text !== settingsText) { settingsText = text; settings = s; applySettings(SIZES); pollState(); }
  } catch (e) { console.error('Error loading settings:', e); }
}
pollSettings();
setInterval(pollSettings, 2000);
setInterval(pollState, 500);
</script></body></html>
)JS");
    return page;
}

} // namespace varnhold
