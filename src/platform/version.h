#pragma once
// The version every screen and closing text shows.
inline constexpr const char* oru_version = "1.12";
