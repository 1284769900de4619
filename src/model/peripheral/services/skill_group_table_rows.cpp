/*
 * Gives the seam declared in the header its definition.
 */
#include "model/peripheral/services/skill_group_table_rows.h"

QVO_SEAM_DEFINE(SkillGroupTableRows)
