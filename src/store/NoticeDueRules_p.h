#pragma once
// The two notice queues of the memora table, read by the workers' due lists and by the claims
// that take one due row: when a row is due (the clock's time bound as ?cutoff) and which column
// holds its due time. Internal to the store library.

struct NoticeDueRule {
    const char* dueCondition;
    const char* dateColumn;
};

// The recipient's notice of a new message.
inline constexpr NoticeDueRule kNewMessageNoticeDue{
    "wrt_send = '1' AND (wrt_send_date IS NULL OR wrt_send_date < '?cutoff')", "wrt_send_date"};

// The writer's notice that the message was read.
inline constexpr NoticeDueRule kReadNoticeDue{
    "ret_send = '1' AND ret_read_date IS NOT NULL AND (ret_send_date IS NULL OR ret_send_date < '?cutoff')",
    "ret_send_date"};
