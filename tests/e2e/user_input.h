/* Real keyboard and mouse input, as a user would give it: every event goes
 * through SendInput into the system's input queue, to whichever window has
 * the focus, and not to a window chosen by the driver. */
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

void PressKey(WORD key);
void SendKeyEvent(WORD key, bool release);

/* Holds the keys down in order and lets them go in reverse, as for Alt+F4. */
void PressChord(std::initializer_list<WORD> keys);

/* Each UTF-16 unit as its own key event, so that surrogate pairs arrive as
 * two units, as an input method sends them. */
void TypeText(const std::wstring &text);

void ClickAt(POINT screenPoint);
