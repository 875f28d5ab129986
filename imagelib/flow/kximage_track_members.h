// Turns a colour image into this 1-channel float tracking image by one of 23 modes.
void ConvertToTrackChannel(KXImage* source, int mode, float factor);
