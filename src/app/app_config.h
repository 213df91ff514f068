#pragma once
// Files and folders outside the databases: the data folder with its two database paths and
// configuration file, the configuration file's sections, the per-user window-geometry file,
// and the databases' connection settings.

#include "app/app_paths.h"
#include "app/db_config.h"
#include "app/health_config.h"
#include "app/ini_files.h"
#include "app/mqtt_config.h"
#include "app/window_geometry.h"
