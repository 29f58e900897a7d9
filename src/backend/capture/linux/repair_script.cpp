#include "backend/capture/linux/repair_script.h"

#include <string>

namespace quillon {

namespace {

// Refuses anything but a plain decimal uid, so the argument can never turn into
// an option, a second ACL entry or shell syntax. No leading zero (setfacl
// would read "0001000" as octal) and at most 4294967294 (larger values wrap
// round to another uid, 4294967296 to root; 4294967295 is "no uid").
constexpr std::string_view kUidCheck =
    "set -e\n"
    "uid=\"${1:-}\"\n"
    "case \"$uid\" in\n"
    "  ''|*[!0-9]*|0?*|???????????*) echo \"quillon-setup: invalid user id: $uid\" >&2; exit 2 ;;\n"
    "esac\n"
    "if [ \"$uid\" -gt 4294967294 ]; then echo \"quillon-setup: invalid user id: $uid\" >&2; exit 2; fi\n";

// Read access goes to the one user through an ACL. There is deliberately no
// fallback to making the nodes world-readable: that would let every local user
// read all USB traffic, keystrokes included.
constexpr std::string_view kScriptBody =
    "modprobe usbmon || true\n"
    "echo usbmon > /etc/modules-load.d/quillon-usbmon.conf 2>/dev/null || true\n"
    "echo 'KERNEL==\"usbmon*\", MODE=\"0640\", TAG+=\"uaccess\"' > /etc/udev/rules.d/60-quillon-usbmon.rules "
    "2>/dev/null || true\n"
    "udevadm control --reload-rules 2>/dev/null || true\n"
    "udevadm trigger --subsystem-match=usbmon 2>/dev/null || true\n"
    "udevadm settle --timeout=5 2>/dev/null || sleep 0.3\n"
    "if ! command -v setfacl >/dev/null 2>&1; then\n"
    "  echo \"setfacl is not installed; cannot grant read access to /dev/usbmon*.\" >&2\n"
    "  exit 1\n"
    "fi\n";

// Only real usbmon character devices get the ACL: setfacl follows symbolic
// links, and a link named like a node could point anywhere.
constexpr std::string_view kNodeLoop =
    "for node in /dev/usbmon*; do\n"
    "  [ -c \"$node\" ] && [ ! -L \"$node\" ] || continue\n"
    "  if ! setfacl -m \"u:${uid}:r\" \"$node\"; then\n"
    "    echo \"setfacl failed on $node; read access was not granted.\" >&2\n"
    "    exit 1\n"
    "  fi\n"
    "done\n";

}  // namespace

std::string_view usbmon_repair_script() {
  static const std::string script = std::string(kUidCheck) + std::string(kScriptBody) + std::string(kNodeLoop);
  return script;
}
std::string_view usbmon_repair_uid_check() { return kUidCheck; }
std::string_view usbmon_repair_node_loop() { return kNodeLoop; }

}  // namespace quillon
