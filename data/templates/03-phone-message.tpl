# A "while you were out" slip, stamped with the moment the note is made.
NUMBER: 3
DESC: Phone Message
COLOR: #FFD0E0
WIDTH: 240
HEIGHT: 210
POSITION: center
CAPFONTNAM: DejaVu Sans
CAPFONTSIZ: 9
CAPFONTCOL: #800000

{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Sans Serif;}}
\pard\f0\fs20\b While you were out\b0\par
Phone message taken <DATE> at <TIME>\par
\par
From: <C>\par
Phone: \par
Message: \par
\par
Please call back\par
}
