// The linked account as the backend answers it to the page: its name, id and link time, never
// a token (the fake bridge refuses an account answer that holds one).

export type AccountAnswer = { id: string; name: string; skinUrl?: string | null; accessTokenExpiresAt: number; linkedAt: number };

export function linkedAccount(extra: Partial<AccountAnswer> = {}): AccountAnswer {
  return { id: "0f3e9c2a", name: "Tarnie", skinUrl: null, accessTokenExpiresAt: 1765003600, linkedAt: 1765000000, ...extra };
}

/** What a launch answers when Microsoft refused the saved sign-in itself: started offline, link again. */
export const RELINK_REASON = "Microsoft no longer accepts the saved sign-in. Link your account again to play online.";
export function relinkLaunchAnswer(args: Record<string, unknown>) {
  const { sessionId, instancePath } = args.options as { sessionId: string; instancePath: string };
  return { sessionId, instancePath, pid: 4242, command: "java", offlineReason: RELINK_REASON, relinkRequired: true };
}
