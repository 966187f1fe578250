in y.h
