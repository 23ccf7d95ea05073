// Where the program finds its data set when --data names none: the current folder, beside the
// program, the share folder of the prefix the program is installed in (found from its real
// location, so a moved prefix works), then the XDG data folders. The first place holding
// starfold.dat wins; when none does, the error names every place looked at.
//
// Thread rules: plain functions of their arguments (DefaultDataPlaces reads the process's
// environment and /proc/self/exe); call them before the show starts.
#pragma once

#include <string>
#include <vector>

#include "machine/host_files.h"

namespace sf::app {

// The data set's file name in every place (the show opens it by this name).
using machine::kDataFileName;

// What the search starts from. `program_dir` is the folder of the program's real file (empty:
// not known); `xdg_data_dirs` is the value of XDG_DATA_DIRS (unset or empty: the XDG default
// /usr/local/share:/usr/share).
struct DataPlaces {
  std::string program_dir;
  std::string xdg_data_dirs;
};

// The candidate paths in search order, without duplicates: "starfold.dat" (the current
// folder), program_dir/starfold.dat, program_dir/../share/starfold/starfold.dat, then
// D/starfold/starfold.dat for each absolute D in xdg_data_dirs.
std::vector<std::string> DataCandidates(const DataPlaces& places);

// The places of this process: the folder of /proc/self/exe and $XDG_DATA_DIRS.
DataPlaces DefaultDataPlaces();

struct DataSearch {
  std::string path;                 // the first candidate that is a file; empty: none
  std::vector<std::string> looked;  // every candidate, in order
};

// Looks at each candidate in turn.
DataSearch FindDataSet(const DataPlaces& places);

// The one-line error for a search that found nothing (without the "starfold: " prefix).
std::string DataSetMissingMessage(const DataSearch& search);

}  // namespace sf::app
