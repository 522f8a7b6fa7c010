// The archive's license: shown before extraction (on a terminal a screen
// at a time) and asked to be accepted; a run that does not accept it ends
// before it writes anything.  Only --accept, given by the user, accepts it
// without asking: answers to every other question do not.  Listing,
// testing and --info neither show nor ask.
#pragma once

struct LicenseState {
    bool accept_given; // --accept on the user's command line; set by its parser, read here
};

extern LicenseState license_state;

// For an extraction of an archive with a license: accepted by --accept, or
// shown and asked at the terminal; every other ending is exit code 1 with
// the reason on standard error.
void settle_license();
