export interface TopBarUser {
  name: string;
  tier: string;
  avatarName: string | null;
}

export interface TopBarUserInputs {
  /** The linked Minecraft profile's name, when one is linked. */
  minecraftName?: string | null;
  hostingUsername?: string | null;
  hostingEmail?: string | null;
  previewMode: boolean;
  subscriptionStatus?: string | null;
}

export function deriveTopBarUser(inputs: TopBarUserInputs): TopBarUser {
  const linked = !!inputs.minecraftName;
  const emailName = inputs.hostingEmail ? inputs.hostingEmail.split("@")[0] : "";
  const name = (linked && inputs.minecraftName) || inputs.hostingUsername || emailName || "Guest";
  const tier = linked
    ? "Linked"
    : inputs.previewMode
      ? "Preview"
      : inputs.subscriptionStatus === "active"
        ? "Premium"
        : inputs.subscriptionStatus === "trialing"
          ? "Trial"
          : "Free";
  return { name, tier, avatarName: (linked && inputs.minecraftName) || inputs.hostingUsername || null };
}
