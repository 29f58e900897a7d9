#pragma once
// The bodies of the packet inspector's Hex / ASCII, Codegen and Notes tabs,
// drawn inside the inspector's scrolling body. The hex dump's text is kept
// in the window's memory per focused packet, so a large payload is not
// formatted again every frame. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "domain/session/session_model.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

// The dump shows at most this many payload bytes; copies carry them all.
inline constexpr std::size_t kHexDumpLimit = 4096;

// What the three tab bodies are given by the inspector.
struct InspectorTabInput {
  std::span<const std::uint8_t> payload;
  const TransactionRow* row = nullptr;  // the selected transaction, if any
  const SessionModel& model;
  const orvik::Catalog& catalog;
  UiState& draft;
  UiActions& actions;
};

// "const uint8_t payload[2] = { 0x0a, 0xff };"
std::string format_payload_c_array(std::span<const std::uint8_t> payload);

void draw_hex_tab(orvik::Ui& ui, const InspectorTabInput& input);
void draw_codegen_tab(orvik::Ui& ui, const InspectorTabInput& input);
void draw_notes_tab(orvik::Ui& ui, const InspectorTabInput& input);

}  // namespace quillon
