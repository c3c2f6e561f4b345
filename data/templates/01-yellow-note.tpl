# The plain note most notes start from: light yellow, no text.
NUMBER: 1
DESC: Yellow Note
COLOR: #FFFF99
WIDTH: 180
HEIGHT: 160
POSITION: center
CAPFONTNAM: Sans Serif
CAPFONTSIZ: 8
CAPFONTCOL: #000000
