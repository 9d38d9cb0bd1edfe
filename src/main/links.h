// Connects the modules that reach each other through link tables (the
// launcher's, the online screens', the features'): called once at start.
#pragma once

void install_feature_links();

// The name of the first entry of the three tables that is still unset
// ("feature_links.browse_index"), or nullptr when every one is set.
const char* first_unset_link();
// An unset entry found at the start: with stop, a message naming it and
// abort(); without, nothing (its item gives the "Warning" sound when it is
// reached). install_feature_links stops in a debug build only.
void check_links(bool stop);
#ifdef NDEBUG
inline constexpr bool links_stop_when_unset = false;
#else
inline constexpr bool links_stop_when_unset = true;
#endif
