/*
 * Holds the product's identity strings as compile-time constants; the application id template
 * leaves one {} to fill.
 */
#pragma once

namespace quillon {

inline constexpr const char* kProductIdentifier = "quillon";
inline constexpr const char* kProductDisplayName = "Quillon";
inline constexpr const char* kProductVersion = "0.1.12";
inline constexpr const char* kApplicationIdTemplate = "com.morvaneworks.{}";

}  // namespace quillon
