// Console questions and the small services of the run that go with them.
#pragma once

#include <cstddef>

// Reads a Yes/No/Quit answer after the caller has printed its question;
// true for Yes, false for No; Quit ends the run with exit code 1, and so
// does the end of standard input ("No answer: end of input").
bool ask_yes_no_quit();

// Reads one line of standard input into `buffer` (at most size - 1
// characters, the rest of the line dropped, carriage returns dropped);
// returns the number of characters stored, or -1 at the end of input
// before any character of a line.
int read_line(char* buffer, size_t size);

// Removes leading and trailing blanks and tabs in place.
void trim_blanks(char* text);

// Turns the letters a to z into A to Z in place.
void upper_case(char* text);

// Gives a pending Break the chance to end the run.
void poll_break();

// Waits whole seconds; a Break during the wait ends the run.
void pause_seconds(unsigned seconds);
