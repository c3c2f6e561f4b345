# A journal page headed with the full date of the day it is written.
NUMBER: 4
DESC: Journal Entry
COLOR: #CCE5FF
WIDTH: 260
HEIGHT: 240
POSITION: top-left
CAPFONTNAM: DejaVu Serif
CAPFONTSIZ: 10
CAPFONTCOL: #000080

{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman\fcharset0 DejaVu Serif;}}
\pard\f0\fs22\b <LONGDATE>\b0\par
<C>\par
}
