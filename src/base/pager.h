// The module's own small pager: a long text shown a screen at a time on a
// terminal.  When the screen is full it asks for a key: space shows the
// next screen, Enter one more line, q stops the text there.  Elsewhere the
// text goes out whole.  The caller hands it bytes already made safe to
// show; the pager only counts the lines they fill.
#pragma once

// Begins a text; `paged` when it is to be shown a screen at a time.
void pager_start(bool paged);

// Shows one byte of the text; false once the reader has stopped reading,
// after which nothing more of the text is shown.
bool pager_put(char c);
