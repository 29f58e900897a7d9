#pragma once
// Notices and the status bar's texts: the notice constructors, the status
// line, the summary label and the mapping of language tags to the kit's
// language index. The texts are computed afresh in every pass on the GUI
// thread and never stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chunked_list.h"
#include "domain/session/notice.h"
#include "domain/transaction_row.h"

namespace quillon {

struct SessionModel;

Notice make_info_notice(std::string_view title, std::string_view body);
Notice make_success_notice(std::string_view title, std::string_view body);
Notice make_success_notice_with_text(std::string_view title, std::string body);
Notice make_warning_notice(std::string_view title, std::string_view body);
Notice make_warning_notice_with_text(std::string_view title, std::string body);
Notice make_error_notice(std::string_view title, std::string_view body);
Notice make_error_notice_with_text(std::string_view title, std::string body);

// The kit's language index for a language tag (exact, case-sensitive):
// 0 en, 1 zh-CN, 2 zh-Hant, 3 ja, 4 ko, 5 de, 6 fr, 7 es, 8 pt, 9 ru; any
// unknown tag is 0.
std::uint8_t resolve_language_index(std::string_view tag);

// True for the kit's language indexes whose tag begins with "zh" (1 and 2):
// the status line then uses its Chinese templates.
bool uses_chinese_status_texts(std::uint8_t language);

// The status line, by precedence: busy text, notice, invalid hex filter,
// capture status, then the kind of session open. `language` is the kit's
// active language index.
std::string status_line_text(const SessionModel& model, std::uint8_t language);

// What stopped a live capture whose stop trigger matched: the row of the
// matching event and "STALL on 0x81 IN, row 42" (the status's short name for
// a failed completion, else the criteria that matched, e.g. "text 'AT' on
// 0x02 OUT, row 7"). Nothing when no trigger matched or its row is unknown.
struct TriggerStop {
  std::uint64_t seq = 0;
  std::string text;
};
std::optional<TriggerStop> describe_trigger_stop(const SessionModel& model);
inline constexpr std::string_view kStoppedByTriggerTitle = "Stopped by trigger";

// "The kernel dropped 142 USB events: its capture buffer overflowed", with
// describe_unnamed_lost of the rows after it.
std::string describe_kernel_drops(std::uint64_t dropped, ChunkedSpan<TransactionRow> rows);
inline constexpr std::string_view kKernelDroppedTitle = "USB events lost";

// The filters that hide rows, for a capture that starts with them still set:
// "Errors & Stalls, text 'AT', endpoint 0x81"; empty when none is set.
std::string describe_active_filters(const SessionModel& model);
inline constexpr std::string_view kFiltersStillSetTitle = "Filters still set";

// "{n} tx · {bytes} · {rate}", or "{visible}/{n} tx · …" while a filter hides rows.
std::string summarize_session_labels(const SessionModel& model);

// What a check of the capture setup the user asked for found: the readable
// usbmon nodes, or that none can be read yet.
Notice setup_refresh_notice(const SessionModel& model);

// "1023 B", "1.0 KB", "1.5 MB".
std::string format_byte_count(std::uint64_t bytes);
// "999.5 b/s", "1.0 kb/s", "2.50 Mb/s"; below 1000 the shortest decimal form, never an exponent.
std::string format_bit_rate(double bits_per_second);

}  // namespace quillon
