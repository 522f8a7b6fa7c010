/* The records of one run (PER_RUN, common/per_run.h) side by side in one
   block behind the other zero-initialised data, between two symbols, so
   that reset_module_state clears them with one memset.  Added to the
   system's own script (INSERT), which gives the rest its usual place. */
SECTIONS
{
  vadido_run_state :
  {
    vadido_run_state_start = .;
    *(.bss.vadido_run_state)
    vadido_run_state_end = .;
  }
}
INSERT AFTER .bss;
