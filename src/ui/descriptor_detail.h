#pragma once
// The descriptor detail pane: the right side of the descriptor workspace. A
// header card (breadcrumbs, tag, title, kind, Jump to Transfer and Copy
// Fields, four statistics) above the cards of descriptor_cards.h, for the one
// selected row. Never changes the model: pushes actions and returns the id of
// a row the user asked to open. GUI thread only.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/descriptor_cards.h"

namespace quillon {

// The bytes the row's node was decoded from, within the payload of its packet:
// the whole answer for a top-level node, one descriptor of a configuration
// for its children; empty when they cannot be found.
std::span<const std::uint8_t> own_descriptor_bytes(const DescriptorRow& row, std::span<const std::uint8_t> payload);

// The session's findings tied to a packet of the device.
std::vector<const Diagnostic*> device_findings(const SessionModel& model, std::string_view device_key);
// The findings a node of the tree shows: a device's node all of the device's,
// an endpoint's node those about that endpoint of the device, other nodes none.
std::vector<const Diagnostic*> node_findings(const SessionModel& model, const DescriptorRow& row);

// The statistic tiles of the header: (name, value), names translated.
std::vector<std::pair<std::string, std::string>> descriptor_stat_tiles(const DescriptorDetailContext& context);

// Builds the context for `rows[selected]` (children by one scan of the rows,
// the wire bytes from the model's payloads) with the catalogue of `ui`.
DescriptorDetailContext make_descriptor_detail_context(const orvik::Ui& ui, const orvik::OrvikTheme& theme,
                                                       const SessionModel& model, const DescriptorRows& rows,
                                                       std::size_t selected, UiActions& actions);

std::optional<std::string> draw_descriptor_detail_panel(orvik::Ui& ui, const orvik::OrvikTheme& theme,
                                                        const SessionModel& model, const DescriptorRows& rows,
                                                        std::size_t selected, UiActions& actions);
void draw_descriptor_detail_cards(orvik::Ui& ui, DescriptorDetailContext& context);
void draw_descriptor_breadcrumbs(orvik::Ui& ui, DescriptorDetailContext& context);
void draw_descriptor_actions(orvik::Ui& ui, DescriptorDetailContext& context);

}  // namespace quillon
