# A numbered list; the caret waits on the first item.
NUMBER: 2
DESC: To Do List
COLOR: #CCFFCC
WIDTH: 220
HEIGHT: 220
POSITION: top-right
CAPFONTNAM: DejaVu Sans
CAPFONTSIZ: 9
CAPFONTCOL: #006400

{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Sans Serif;}}
\pard\f0\fs20\b To Do\b0\par
1. <C>\par
2. \par
3. \par
4. \par
5. \par
}
