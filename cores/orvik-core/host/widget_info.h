#pragma once
// What a widget reports about itself each pass: its role, label, state and
// place. Recorded per pass so tests (and any future accessibility bridge)
// can read the widget tree.
#include <optional>
#include <string>

#include "orvik-core/host/geometry.h"
#include "orvik-core/host/id.h"

namespace orvik {

enum class WidgetRole : uint8_t {
  Label,
  Button,
  Checkbox,
  RadioButton,
  ComboBox,
  TextInput,
  SelectableLabel,
  Link,
  Image,
  Other,
};

struct WidgetInfo {
  Id id;
  WidgetRole role = WidgetRole::Other;
  std::string label;
  bool enabled = true;
  std::optional<bool> selected;
  std::optional<bool> checked;
  std::optional<std::string> value;
  Rect rect;
  std::optional<std::string> description;  // e.g. a field's warning or error message
  bool invalid = false;                    // an input whose content was rejected
};

}  // namespace orvik
