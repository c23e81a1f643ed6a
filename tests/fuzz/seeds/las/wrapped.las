~Version
VERS.   2.0 : LAS 2.0
WRAP.   YES : wrapped
~Well
STRT.M  100 :
STOP.M  100.5 :
STEP.M  0.5 :
NULL.   -999.25 :
WELL.   W1 : well name
~Curve
DEPT.M  : depth
GR.GAPI : gamma ray
DT.US/F : sonic
~Parameter
BHT.DEGC 35 : bottom hole temperature
~Other
free text
~A
100
45.5 -999.25
100.5
NaN 80
