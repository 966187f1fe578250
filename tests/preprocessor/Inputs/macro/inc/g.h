/*
 * Declares g once; the G_H guard leaves a second inclusion empty.
 */
#ifndef G_H
#define G_H
int g;
#endif
