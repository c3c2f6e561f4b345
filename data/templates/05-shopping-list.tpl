# A list of things to buy, one bullet (\'95, the bullet of Windows-1252) per line.
NUMBER: 5
DESC: Shopping List
COLOR: #FFE0B0
WIDTH: 200
HEIGHT: 240
POSITION: bottom-right
CAPFONTNAM: Sans Serif
CAPFONTSIZ: 9
CAPFONTCOL: #000000

{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Sans Serif;}}
\pard\f0\fs20\b Shopping List\b0\par
\'95 <C>\par
\'95 \par
\'95 \par
\'95 \par
}
