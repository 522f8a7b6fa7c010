// The setup command as the user sees it before answering any question.
#pragma once

// Prints "Setup command: WORDS\n" when the archive carries a run block:
// the words joined by blanks, a word holding a blank or a masked byte
// (shown as '?') in single quotes.
void print_setup_command();

// Prints the words alone, each behind a blank, quoted as above.
void print_setup_words();
