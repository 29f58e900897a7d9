#include "backend/storage/session_loader.h"

#include <optional>
#include <utility>

#include "backend/storage/store.h"
#include "backend/storage/views.h"
#include "domain/transaction/pairing.h"

namespace quillon {

namespace {

// The last component of a path, ignoring trailing slashes and "." parts;
// nothing for "/", "" or a path ending in "..".
std::optional<std::string_view> file_name_of(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      // "a/." names "a"; a lone "." has no file name.
      if (slash == std::string_view::npos) return std::nullopt;
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

// The name up to its last ".", unless that dot is the first character.
std::string_view stem_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Replaces each maximal ill-formed part of the text with U+FFFD.
std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      append_replacement(out);
      ++i;
      continue;
    }
    std::size_t k = 1;
    while (k < len && i + k < n) {
      unsigned b = s[i + k];
      bool ok = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
      if (!ok) break;
      ++k;
    }
    if (k == len) {
      out.append(text.substr(i, len));
    } else {
      append_replacement(out);
    }
    i += k;
  }
  return out;
}

}  // namespace

std::string session_title(const TextMap& metadata, const std::string& path, const std::string& session_id) {
  if (auto it = metadata.find("title"); it != metadata.end()) return it->second;
  if (auto name = file_name_of(path)) return utf8_lossy(stem_of(*name));
  return session_id;
}

Result<CaptureSession> load_session_file(const std::string& path) {
  auto store = open_store_checked(path);
  if (!store) return make_error(store.error());

  CaptureSession session;
  auto snapshot = load_session_manifest(*store);
  if (!snapshot) return make_error(snapshot.error());
  session.snapshot = std::move(snapshot.value());

  auto records = load_transfers(*store);
  if (!records) return make_error(records.error());
  session.records = std::move(records.value());

  auto payloads = load_payloads(*store);
  if (!payloads) return make_error(payloads.error());
  session.payloads = std::move(payloads.value());

  auto descriptors = load_descriptors(*store);
  if (!descriptors) return make_error(descriptors.error());
  session.snapshot.descriptors = std::move(descriptors.value());

  auto events = load_decoded_events(*store);
  if (!events) return make_error(events.error());
  session.snapshot.decodedEvents = std::move(events.value());

  auto timeline = load_timeline(*store);
  if (!timeline) return make_error(timeline.error());
  session.snapshot.timeline = std::move(timeline.value());

  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  session.title = session_title(session.snapshot.metadata, path, session.snapshot.sessionId);
  return session;
}

Result<CaptureSession> load_session_file_roundtrip(const std::string& path) { return load_session_file(path); }

}  // namespace quillon
