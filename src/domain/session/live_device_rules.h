#pragma once
// The rules an import applies to a whole capture, whose traffic is whose and
// which class an endpoint serves, applied to a live capture batch by batch:
// records at address 0 go to the device addressed next, and transfers are
// decoded and badged by the interface owning their endpoint once its
// configuration is in the session. A batch costs in proportion to itself,
// plus the earlier records of a device whose owner or classes it made known;
// those are attributed again here and decoded and badged again by
// live_redecode.h, so that the session ends as an import of the same events.
// GUI thread, with the session model.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/devices/configuration_power.h"
#include "domain/devices/device_attribution.h"
#include "domain/devices/endpoint_classes.h"
#include "domain/transaction/pairing.h"

namespace quillon {

struct SessionModel;

struct LiveDeviceRules {
  AddressZeroRuns address_zero;
  EndpointClassHints hints;
  EndpointClasses classes;
  EndpointClassDecoder decoder;
  bool mass_storage = false;  // a mass-storage command was decoded
  // The speeds of the devices whose configurations came, for their Max Power.
  ConfigurationSpeeds configuration_speeds;
  // Per device key, the positions of its records not on a control pipe, ascending.
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> device_records;
  // The positions of the top-level descriptors that tell endpoint classes.
  std::vector<std::size_t> class_descriptors;
  // The session's kernel drop points the decoder has passed.
  std::size_t drop_points_passed = 0;
};

// What applying the rules to a batch changed of the session before it.
struct LiveRulesChanges {
  std::vector<std::size_t> rows;     // earlier rows given another device
  std::vector<std::size_t> records;  // earlier records given another device
  bool moved = false;                // records went to another device
  std::size_t first_event = 0;       // where the batch's decoded events begin now
  // Devices whose records, earlier ones and the batch's, are to be decoded
  // again (redecode_device_records) once the batch is paired.
  std::vector<std::string> redecode;
  bool as_decoded = false;  // the batch's events were left as the decoders made them
};

// Applies the rules to the batch just appended to the model (its records,
// descriptors and decoded events from the given positions on), before it is
// paired: the batch's decoded events are replaced by those of its endpoints'
// classes, and earlier records, descriptors and rows are brought in line with
// what the batch made known. The devices whose classes it changed are left
// for a re-decode of their traffic.
LiveRulesChanges apply_live_device_rules(SessionModel& model, std::size_t first_record, std::size_t first_descriptor,
                                         std::size_t first_event);

// Badges the rows the batch's pairing created or completed by the classes
// owning their endpoints.
void badge_live_rows(SessionModel& model, const PairingOutcome& outcome);

}  // namespace quillon
