// Connects the modules that reach each other through link tables (the
// launcher's, the online screens', the features'): called once at start.
#pragma once

void install_feature_links();
