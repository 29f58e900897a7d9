/*
 * Holds the kit's own interface texts as constant arrays, an English base and one table for each
 * further language, and hands them out as catalogues. The usual path starts at `make_kit_catalog`,
 * which reads the active language from the context and wraps the arrays with it; `translate` then
 * scans them for a key. The arrays live as long as the program, so spans, catalogues and found
 * texts that point into them stay valid.
 */
#include "orvik-core/i18n/kit_catalog.h"

#include "orvik-core/i18n/window.h"

namespace orvik {
namespace {

// Ellipses are the single character U+2026; "{product}" is filled by the caller
// with the product's display name.
constexpr CatalogEntry kEnglish[] = {
    {"window.close", "Close"},
    {"window.minimize", "Minimize"},
    {"window.maximize", "Maximize"},
    {"window.restore", "Restore"},
    {"select.prompt", "Select…"},
    {"select.empty", "No matching options"},
    {"search.clear", "Clear search"},
    {"settings.open", "Settings…"},
    {"menu.file", "File"},
    {"menu.help", "Help"},
    {"about.title", "About {product}"},
    {"about.notices", "Third-party notices"},
};

// A new key goes into the base and into each table at the same position. At run time a missing
// entry would merely show the English text, but the catalogue's test compares every table with the
// base key by key.
constexpr CatalogEntry kSimplifiedChinese[] = {
    {"window.close", "关闭"},
    {"window.minimize", "最小化"},
    {"window.maximize", "最大化"},
    {"window.restore", "还原"},
    {"select.prompt", "请选择…"},
    {"select.empty", "没有匹配的选项"},
    {"search.clear", "清除搜索"},
    {"settings.open", "设置…"},
    {"menu.file", "文件"},
    {"menu.help", "帮助"},
    {"about.title", "关于 {product}"},
    {"about.notices", "第三方软件声明"},
};

constexpr CatalogEntry kTraditionalChinese[] = {
    {"window.close", "關閉"},
    {"window.minimize", "最小化"},
    {"window.maximize", "最大化"},
    {"window.restore", "還原"},
    {"select.prompt", "請選擇…"},
    {"select.empty", "沒有符合的選項"},
    {"search.clear", "清除搜尋"},
    {"settings.open", "設定…"},
    {"menu.file", "檔案"},
    {"menu.help", "說明"},
    {"about.title", "關於 {product}"},
    {"about.notices", "第三方軟體聲明"},
};

// The placeholder may stand anywhere in a text, here at the front: with "Quillon" as the product
// the title reads "Quillon について".
constexpr CatalogEntry kJapanese[] = {
    {"window.close", "閉じる"},
    {"window.minimize", "最小化"},
    {"window.maximize", "最大化"},
    {"window.restore", "元に戻す"},
    {"select.prompt", "選択…"},
    {"select.empty", "一致する選択肢がありません"},
    {"search.clear", "検索をクリア"},
    {"settings.open", "設定…"},
    {"menu.file", "ファイル"},
    {"menu.help", "ヘルプ"},
    {"about.title", "{product} について"},
    {"about.notices", "サードパーティーに関する表記"},
};

constexpr CatalogEntry kKorean[] = {
    {"window.close", "닫기"},
    {"window.minimize", "최소화"},
    {"window.maximize", "최대화"},
    {"window.restore", "이전 크기로"},
    {"select.prompt", "선택…"},
    {"select.empty", "일치하는 항목이 없습니다"},
    {"search.clear", "검색 지우기"},
    {"settings.open", "설정…"},
    {"menu.file", "파일"},
    {"menu.help", "도움말"},
    {"about.title", "{product} 정보"},
    {"about.notices", "서드 파티 고지"},
};

// Umlauts and other multi-byte characters need no escaping, because templates are cut only next to
// braces.
constexpr CatalogEntry kGerman[] = {
    {"window.close", "Schließen"},
    {"window.minimize", "Minimieren"},
    {"window.maximize", "Maximieren"},
    {"window.restore", "Wiederherstellen"},
    {"select.prompt", "Auswählen…"},
    {"select.empty", "Keine passenden Optionen"},
    {"search.clear", "Suche löschen"},
    {"settings.open", "Einstellungen…"},
    {"menu.file", "Datei"},
    {"menu.help", "Hilfe"},
    {"about.title", "Über {product}"},
    {"about.notices", "Drittanbieterhinweise"},
};

// Only the text around "{product}" is translated. Names are matched byte for byte, so a translated
// name would find no value and show up with its braces.
constexpr CatalogEntry kFrench[] = {
    {"window.close", "Fermer"},
    {"window.minimize", "Réduire"},
    {"window.maximize", "Agrandir"},
    {"window.restore", "Restaurer"},
    {"select.prompt", "Sélectionner…"},
    {"select.empty", "Aucune option correspondante"},
    {"search.clear", "Effacer la recherche"},
    {"settings.open", "Réglages…"},
    {"menu.file", "Fichier"},
    {"menu.help", "Aide"},
    {"about.title", "À propos de {product}"},
    {"about.notices", "Mentions des tiers"},
};

constexpr CatalogEntry kSpanish[] = {
    {"window.close", "Cerrar"},
    {"window.minimize", "Minimizar"},
    {"window.maximize", "Maximizar"},
    {"window.restore", "Restaurar"},
    {"select.prompt", "Seleccionar…"},
    {"select.empty", "No hay opciones coincidentes"},
    {"search.clear", "Borrar búsqueda"},
    {"settings.open", "Ajustes…"},
    {"menu.file", "Archivo"},
    {"menu.help", "Ayuda"},
    {"about.title", "Acerca de {product}"},
    {"about.notices", "Avisos de terceros"},
};

// Texts that equal the Spanish ones, such as "Minimizar", are repeated because a lookup never
// passes from one language to another, only to English.
constexpr CatalogEntry kPortuguese[] = {
    {"window.close", "Fechar"},
    {"window.minimize", "Minimizar"},
    {"window.maximize", "Maximizar"},
    {"window.restore", "Restaurar"},
    {"select.prompt", "Selecionar…"},
    {"select.empty", "Nenhuma opção correspondente"},
    {"search.clear", "Limpar pesquisa"},
    {"settings.open", "Configurações…"},
    {"menu.file", "Arquivo"},
    {"menu.help", "Ajuda"},
    {"about.title", "Sobre {product}"},
    {"about.notices", "Avisos de terceiros"},
};

constexpr CatalogEntry kRussian[] = {
    {"window.close", "Закрыть"},
    {"window.minimize", "Свернуть"},
    {"window.maximize", "Развернуть"},
    {"window.restore", "Восстановить"},
    {"select.prompt", "Выбрать…"},
    {"select.empty", "Нет подходящих вариантов"},
    {"search.clear", "Очистить поиск"},
    {"settings.open", "Настройки…"},
    {"menu.file", "Файл"},
    {"menu.help", "Справка"},
    {"about.title", "О программе {product}"},
    {"about.notices", "Сведения о сторонних компонентах"},
};

// Ordered by language value, starting at 1: Japanese is at index 2 and has the value 3. English
// has no row, since `translate` goes straight to the base for it. A second row for a language
// would never be read, as only the first one counts.
constexpr LanguageTable kTables[] = {
    {kSimplifiedChinese, Language::SimplifiedChinese},
    {kTraditionalChinese, Language::TraditionalChinese},
    {kJapanese, Language::Japanese},
    {kKorean, Language::Korean},
    {kGerman, Language::German},
    {kFrench, Language::French},
    {kSpanish, Language::Spanish},
    {kPortuguese, Language::Portuguese},
    {kRussian, Language::Russian},
};

}  // namespace

std::span<const CatalogEntry> kit_catalog_base() { return kEnglish; }

std::span<const LanguageTable> kit_catalog_tables() { return kTables; }

// The language is read once, at this call. A catalogue kept across a language change would go on
// giving the old language, so build a new one where texts are looked up.
Catalog make_kit_catalog(const Context& ctx) { return kit_catalog_in(get_active_language(ctx)); }

// Any value is accepted: for `None` no table matches, and `translate` falls back to the English
// base.
Catalog kit_catalog_in(Language language) { return Catalog{kEnglish, kTables, language}; }

}  // namespace orvik
