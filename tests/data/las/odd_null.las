# Unwrapped, LF line ends, NULL -9999 written with other digit counts, a
# blank line and comment lines among the records, decreasing depth, unit
# absent on one curve, and a DATE whose time holds colons.
~Version Information
VERS.   2.0 : CWLS log ASCII Standard - VERSION 2.0
WRAP.   NO  : One line per depth step

~Well Information
STRT .M      1502.5 : START DEPTH
STOP .M      1500.0 : STOP DEPTH
STEP .M      -0.5   : STEP
NULL .       -9999  : NULL VALUE
WELL .       ODD NULL #2 : WELL
~Curve Information
DEPT .M     : Depth
GR   .GAPI  : Gamma ray
CALI .      : Caliper, no unit
~Ascii
1502.5  45.5     -9999.000
1502.0  -9999    8.5
# comment between records
1501.5  47.25    8.55

1501.0  NaN      8.6
1500.5  49       -9999.0
1500.0  50.125   8.7
