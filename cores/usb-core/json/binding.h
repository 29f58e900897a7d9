#pragma once
// One table-driven binding between records and their JSON form.
//
// A record is described once by a table of fields (key, member, presence);
// write_record and read_record walk that table for every record type, so
// all records share the same rules: keys in declaration order, every field
// written (absent optional as null), unknown keys skipped, repeated keys
// refused, the first missing required field reported in declaration order,
// and the array form of the values in declaration order.
//
// Field values are read and written by the read_value / write_value
// overloads below; a record type plugs in by declaring its own pair beside
// its type (found by argument-dependent lookup).
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/enum_text.h"
#include "usb-core/result.h"
#include "usb-core/text/compact_id.h"
#include "usb-core/text/compact_text.h"
#include "usb-core/text/shared_text.h"
#include "usb-core/text/word_text.h"

namespace quillon {

// ---- scalar values ------------------------------------------------------

bool read_value(JsonReader& r, std::string& out);
bool read_value(JsonReader& r, SharedText& out);  // same rules and errors as std::string
bool read_value(JsonReader& r, CompactId& out);   // same rules and errors as std::string
bool read_value(JsonReader& r, CompactTimestamp& out);  // same rules and errors as std::string
bool read_value(JsonReader& r, CompactUrbId& out);      // same rules and errors as std::string
bool read_value(JsonReader& r, WordText& out);    // same rules and errors as std::string
bool read_value(JsonReader& r, bool& out);
bool read_value(JsonReader& r, float& out);
bool read_value(JsonReader& r, double& out);

// Reads an integer of the field's width and signedness; `type_name` is the
// name used in error texts ("u8", "i32", ...).
bool read_integer(JsonReader& r, std::uint64_t max, std::uint64_t& out, std::string_view type_name);
bool read_signed_integer(JsonReader& r, std::int64_t min, std::int64_t max, std::int64_t& out,
                         std::string_view type_name);

template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
bool read_value(JsonReader& r, T& out) {
  if constexpr (std::is_unsigned_v<T>) {
    std::uint64_t v = 0;
    if (!read_integer(r, std::numeric_limits<T>::max(), v, integer_type_name<T>())) return false;
    out = static_cast<T>(v);
  } else {
    std::int64_t v = 0;
    if (!read_signed_integer(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v,
                             integer_type_name<T>()))
      return false;
    out = static_cast<T>(v);
  }
  return true;
}

inline void write_value(JsonWriter& w, const std::string& v) { w.string_value(v); }
inline void write_value(JsonWriter& w, const SharedText& v) { w.string_value(v.view()); }
inline void write_value(JsonWriter& w, const WordText& v) { w.string_value(v.view()); }
inline void write_value(JsonWriter& w, const CompactId& v) {
  CompactId::Buffer buffer;
  w.string_value(v.view(buffer));
}
template <typename Form>
void write_value(JsonWriter& w, const CompactText<Form>& v) {
  CompactTextBuffer buffer;
  w.string_value(v.view(buffer));
}
inline void write_value(JsonWriter& w, bool v) { w.bool_value(v); }
inline void write_value(JsonWriter& w, float v) { w.f32_value(v); }
inline void write_value(JsonWriter& w, double v) { w.f64_value(v); }

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void write_value(JsonWriter& w, T v) {
  if constexpr (std::is_unsigned_v<T>) {
    w.uint_value(v);
  } else {
    w.int_value(v);
  }
}

// ---- enumerations -------------------------------------------------------

// "`a` or `b`" for two texts, "one of `a`, `b`, `c`" for more.
std::string expected_variants(const std::string_view* texts, std::size_t count);
// Reads one of `texts` (a string, or an object whose only key is the text and
// whose value is null); returns its index.
bool read_variant(JsonReader& r, const std::string_view* texts, std::size_t count, std::size_t& index);

template <JsonEnum E>
bool read_value(JsonReader& r, E& out) {
  std::size_t index = 0;
  if (!read_variant(r, EnumTexts<E>::json.data(), EnumTexts<E>::json.size(), index)) return false;
  out = static_cast<E>(index);
  return true;
}

template <JsonEnum E>
void write_value(JsonWriter& w, E v) {
  w.string_value(json_text(v));
}

// ---- containers ---------------------------------------------------------

template <class T>
bool read_value(JsonReader& r, std::optional<T>& out) {
  if (r.peek_ws() == 'n') {
    r.advance();
    if (!r.parse_ident("ull")) return false;
    out.reset();
    return true;
  }
  T value{};
  if (!read_value(r, value)) return false;
  out = std::move(value);
  return true;
}

template <class T>
void write_value(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null_value();
  }
}

// An optional id reads and writes as std::optional<CompactId>.
inline bool read_value(JsonReader& r, OptionalCompactId& out) {
  std::optional<CompactId> value;
  if (!read_value(r, value)) return false;
  out = value;
  return true;
}

inline void write_value(JsonWriter& w, const OptionalCompactId& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null_value();
  }
}

template <class T>
bool read_value(JsonReader& r, std::vector<T>& out) {
  if (r.peek_ws() != '[') return r.invalid_type("a sequence");
  if (!r.enter()) return false;
  r.advance();
  out.clear();
  bool first = true;
  bool has = false;
  bool ok = true;
  while ((ok = r.next_element(first, has)) && has) {
    out.emplace_back();
    if (!(ok = read_value(r, out.back()))) break;
  }
  r.leave();
  ok = r.end_array(ok);
  if (!ok) r.fix_position();
  return ok;
}

template <class T>
void write_value(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) write_value(w, item);
  w.end_array();
}

// Maps from text: an object whose keys may come in any order; a repeated key
// replaces the earlier value. Written in the map's (ascending byte) order.
template <class V>
bool read_value(JsonReader& r, std::map<std::string, V>& out) {
  if (r.peek_ws() != '{') return r.invalid_type("a map");
  if (!r.enter()) return false;
  r.advance();
  out.clear();
  bool first = true;
  bool has = false;
  bool ok = true;
  std::string_view key_view;
  while ((ok = r.next_key(first, has)) && has) {
    if (!(ok = r.read_key(key_view))) break;
    std::string key(key_view);
    if (!(ok = r.colon())) break;
    V value{};
    if (!(ok = read_value(r, value))) break;
    out.insert_or_assign(std::move(key), std::move(value));
  }
  r.leave();
  ok = r.end_object(ok);
  if (!ok) r.fix_position();
  return ok;
}

template <class V>
void write_value(JsonWriter& w, const std::map<std::string, V>& v) {
  w.begin_object();
  for (const auto& [key, value] : v) {
    w.key(key);
    write_value(w, value);
  }
  w.end_object();
}

// ---- records ------------------------------------------------------------

enum class Presence : std::uint8_t {
  Required,  // missing key refused; also required in the array form
  Optional,  // missing key leaves the field absent; required in the array form
  Defaulted  // missing key or missing trailing array element keeps the default
};

template <class Record>
struct FieldBinding {
  std::string_view key;
  Presence presence;
  bool (*read)(JsonReader&, Record&);
  void (*write)(JsonWriter&, const Record&);
};

namespace binding_detail {
template <class C, class M>
C class_of(M C::*);
}

// A table entry binding `key` to the member `Member`.
template <auto Member>
constexpr auto field(std::string_view key, Presence presence = Presence::Required) {
  using Record = decltype(binding_detail::class_of(Member));
  return FieldBinding<Record>{
      key, presence, [](JsonReader& r, Record& rec) { return read_value(r, rec.*Member); },
      [](JsonWriter& w, const Record& rec) { write_value(w, rec.*Member); }};
}

// Texts used by the record readers' errors.
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
std::string invalid_length_message(std::size_t found, std::string_view type_name, std::size_t fields);

// Writes the fields of `record` as one object, keys in table order.
template <class Record, std::size_t N>
void write_record(JsonWriter& w, const std::array<FieldBinding<Record>, N>& fields, const Record& record) {
  w.begin_object();
  for (const auto& f : fields) {
    w.key(f.key);
    f.write(w, record);
  }
  w.end_object();
}

namespace binding_detail {

template <class Record, std::size_t N>
std::size_t find_field(const std::array<FieldBinding<Record>, N>& fields, std::string_view key, std::size_t hint) {
  // Keys usually come in declaration order: try the one after the last first.
  if (hint < N && fields[hint].key == key) return hint;
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].key == key) return i;
  }
  return N;
}

template <class Record, std::size_t N>
bool read_record_object(JsonReader& r, const std::array<FieldBinding<Record>, N>& fields, Record& out) {
  static_assert(N <= 64);
  std::uint64_t seen = 0;
  bool first = true;
  bool has = false;
  std::size_t hint = 0;
  std::string_view key;
  while (true) {
    if (!r.next_key(first, has)) return false;
    if (!has) break;
    if (!r.read_key(key)) return false;
    const std::size_t i = find_field(fields, key, hint);
    if (i == N) {
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) return r.fail_later(duplicate_field_message(fields[i].key));
    seen |= bit;
    if (!r.colon() || !fields[i].read(r, out)) return false;
    hint = i + 1;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
      return r.fail_later(missing_field_message(fields[i].key));
    }
  }
  return true;
}

template <class Record, std::size_t N>
bool read_record_array(JsonReader& r, const std::array<FieldBinding<Record>, N>& fields, std::string_view name,
                       Record& out) {
  bool first = true;
  bool has = false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!r.next_element(first, has)) return false;
    if (!has) {
      // Trailing fields with a default may be left out; the first other
      // field left out gives the length found.
      for (std::size_t j = i; j < N; ++j) {
        if (fields[j].presence != Presence::Defaulted) {
          return r.fail_later(invalid_length_message(j, name, N));
        }
      }
      return true;
    }
    if (!fields[i].read(r, out)) return false;
  }
  return true;
}

}  // namespace binding_detail

// Reads a record from an object (or from the array form of its values).
// `name` is the type name used in error texts ("struct <name>").
template <class Record, std::size_t N>
bool read_record(JsonReader& r, const std::array<FieldBinding<Record>, N>& fields, std::string_view name,
                 Record& out) {
  const int c = r.peek_ws();
  bool ok = false;
  if (c == '{') {
    if (!r.enter()) return false;
    r.advance();
    ok = binding_detail::read_record_object(r, fields, out);
    r.leave();
    ok = r.end_object(ok);
  } else if (c == '[') {
    if (!r.enter()) return false;
    r.advance();
    ok = binding_detail::read_record_array(r, fields, name, out);
    r.leave();
    ok = r.end_array(ok);
  } else {
    std::string expected = "struct ";
    expected += name;
    return r.invalid_type(expected);
  }
  if (!ok) r.fix_position();
  return ok;
}

// Reads one complete JSON text as a T: the value, then only whitespace.
template <class T>
Result<T> read_json_document(std::string_view text) {
  JsonReader r(text);
  T value{};
  if (!read_value(r, value) || !r.finish()) return make_error(r.error_text());
  return value;
}

// Compact JSON text of one value.
template <class T>
void append_compact_json(std::string& out, const T& value) {
  JsonWriter w(out, JsonWriter::Style::Compact);
  write_value(w, value);
}

}  // namespace quillon
