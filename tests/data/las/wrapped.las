# Wrapped records: the index alone on its line, then the other values over
# several lines. Increasing depth, NULL -999.25, tabs between some values.
~VERSION INFORMATION
 VERS.                 2.0:   CWLS LOG ASCII STANDARD -VERSION 2.0
 WRAP.                 YES:   MULTIPLE LINES PER DEPTH STEP
~WELL INFORMATION
#MNEM.UNIT       DATA                     DESCRIPTION
 STRT.FT         910.000                 :START DEPTH
 STOP.FT         910.500                 :STOP DEPTH
 STEP.FT           0.250                 :STEP
 NULL.           -999.25                 :NULL VALUE
 WELL.           WRAP-1                  :WELL
 DATE.           13/12/1986 10:30        :LOG DATE
~CURVE INFORMATION
 DEPT.FT                                 :1  DEPTH
 DT  .US/M       60 520 32 00            :2  SONIC TRANSIT TIME
 RHOB.K/M3       45 350 01 00            :3  BULK DENSITY
 NPHI.V/V        42 890 00 00            :4  NEUTRON POROSITY
 SFLU.OHMM       07 220 04 00            :5  SHALLOW RESISTIVITY
 SFLA.OHMM       07 222 01 00            :6  SHALLOW RESISTIVITY
 ILM .OHMM       07 120 44 00            :7  MEDIUM RESISTIVITY
 ILD .OHMM       07 120 46 00            :8  DEEP RESISTIVITY
~PARAMETER INFORMATION
 BHT .DEGC       35.5000                 :BOTTOM HOLE TEMPERATURE
~OTHER
 Free text kept as it is: wrapped file for the reader's tests.
~A  DEPTH     DT    RHOB     NPHI
 910.000
 -999.2500	2550.0000	0.4500	123.4500
 123.4500 110.2000 105.6000
# a comment inside the data section
 910.250
 -999.25  2552.0000 -999.250000 123.5000
 123.5000 110.3000 105.7000
 910.500
 70.0000 2554.5000 0.4600 123.6000
 123.6000 110.4000 -999.25
